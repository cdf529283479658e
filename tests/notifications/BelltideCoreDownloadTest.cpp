/*
 * Checks how remote media is fetched for notification attachments, against a local HTTP server
 * whose replies each test sets per path. The central call takes a URL and gives back the file URL
 * of a copy in the caches directory, or nothing and one log line. Other tests work one level
 * lower, where the caller picks the destination path, or one level higher, where text or a
 * dictionary becomes a URL or an attachment. After most downloads the caches directory is
 * inspected as well as the result, because a leftover file counts as a failure too.
 */
#include "notifications/BelltideCoreNSURLSession.h"
#include "notifications/BelltideCoreUtil.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UUID.h"
#include "tests/foundation/TempDeviceDirectory.h"
#include "tests/net/HttpServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using testing_http::Reply;
using testing_http::Server;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Reply replyWith(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

// One answer per path; anything else is a 404.
Server serverFor(std::map<std::string, Reply> replies) {
  // The handler owns the map and hands out copies of the replies, so one path can be requested
  // repeatedly, as the two downloads of /photo.png need.
  return Server([replies = std::move(replies)](const std::string& path) {
    auto it = replies.find(path);
    return it == replies.end() ? replyWith(404, "missing") : it->second;
  });
}

// The eight signature bytes of a PNG and 64 bytes of filler, 72 in all. That is enough to be
// accepted as an attachment further down, where plain text under a .png name is refused.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

}  // namespace

class AttachmentDownloadTest : public TempDeviceDirectory {};

// Walks one table of paths through the same download. A row with an extension must leave exactly
// one file with that extension and the served bytes; a row without one must leave no file and log
// its reason.
TEST_F(AttachmentDownloadTest, KeepsOnlyCompleteSuccessfulDownloadsWithAPlainExtension) {
  Reply unannounced = replyWith(200, kPng);
  unannounced.announceLength = false;
  // Only the announced length is too large here, the body is still the 72 bytes of kPng. The
  // download has to fail on the header alone.
  Reply announcedOver = replyWith(200, kPng);
  announcedOver.announcedLength = 50'000'001;
  // The opposite case: no length is announced and the body arrives in 50 chunks, so the excess can
  // only be noticed by counting the bytes received.
  Reply sentOver = replyWith(200, std::string(50'000'001, 'x'));
  sentOver.announceLength = false;
  sentOver.chunks = 50;
  // The suggested name tries to climb out of the folder. Only its extension may be used, so the
  // row expects .png on a file in the caches directory.
  Reply movingName = replyWith(200, kPng, {{"Content-Disposition", "attachment; filename=\"../../escape.png\""}});
  // The text after the last dot is "p%2Fng", which has a character that is neither letter nor
  // digit, so the download is dropped although the transfer itself succeeds.
  Reply oddExtension = replyWith(200, kPng, {{"Content-Disposition", "attachment; filename=\"photo.p%2Fng\""}});

  Server server = serverFor({
      {"/photo.png", replyWith(200, kPng)},
      {"/stream.jpg", unannounced},
      {"/named", replyWith(200, kPng, {{"Content-Disposition", "attachment; filename=\"clip.MP4\""}})},
      {"/announced-over.png", announcedOver},
      {"/sent-over.png", sentOver},
      {"/noextension", replyWith(200, kPng)},
      {"/error.png", replyWith(500, kPng)},
      {"/moving", movingName},
      {"/odd", oddExtension},
  });

  struct Case {
    std::string path;
    std::optional<std::string> extension;  // nothing: the download must fail
    std::string logFragment;
  };
  const std::vector<Case> cases = {
      {"/photo.png", ".png", ""},
      {"/stream.jpg", ".jpg", ""},
      {"/named", ".MP4", ""},
      {"/moving", ".png", ""},
      {"/announced-over.png", std::nullopt, "Failed to download attachement"},
      {"/sent-over.png", std::nullopt, "Failed to download attachement"},
      {"/error.png", std::nullopt, "Failed to download attachement"},
      {"/missing.png", std::nullopt, "Failed to download attachement"},
      {"/noextension", std::nullopt, "Failed to determine file extension"},
      {"/odd", std::nullopt, "Failed to determine file extension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Successful rows leave their file behind, and the checks below expect either no file or
    // exactly one, so each row starts with an empty directory.
    for (const auto& file : cachedFiles()) fs::remove(file);
    ns::LogCapture log;
    auto url = BelltideCoreUtil::downloadMediaSynchronously(server.url(c.path));
    if (!c.extension) {
      EXPECT_FALSE(url);
      EXPECT_TRUE(cachedFiles().empty()) << "a failed download leaves no file behind";
      // This has to be an ASSERT, because the next line reads the first log entry.
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_TRUE(log.contains("BelltideCore: " + c.logFragment)) << log.lines()[0];
      continue;
    }
    ASSERT_TRUE(url);
    auto files = cachedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(*url, fileURLFromPath(files[0].string()));
    EXPECT_EQ(files[0].extension().string(), *c.extension);
    // The stored name is a fresh UUID plus the extension. Nothing else of the server's name or the
    // URL survives in it.
    EXPECT_TRUE(ns::UUID::fromString(files[0].stem().string())) << files[0];
    EXPECT_EQ(readFile(files[0]), kPng);
    EXPECT_TRUE(log.lines().empty());
  }
}

// Whatever the centre makes of a download, the caches directory does not keep it.
TEST_F(AttachmentDownloadTest, ADownloadThatDoesNotBecomeAnAttachmentIsRemoved) {
  // The four downloads all complete; what differs is whether the result is usable. The huge file
  // has 10,000,072 bytes, far below the 50,000,001 that the download test refuses, so it is turned
  // down only as an attachment. The text file fails with its own extension, the fake one with a
  // .png extension over bytes that are no picture.
  Server server = serverFor({
      {"/photo.png", replyWith(200, kPng)},
      {"/huge.png", replyWith(200, kPng + std::string(10'000'000, 'p'))},
      {"/notes.txt", replyWith(200, "not a picture")},
      {"/fake.png", replyWith(200, "not a picture either")},
  });
  struct Case {
    std::string path;
    bool attached;
  };
  const Case cases[] = {{"/photo.png", true}, {"/huge.png", false}, {"/notes.txt", false}, {"/fake.png", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ns::LogCapture log;
    auto attachment = BelltideCoreUtil::attachmentFromDictionary(ns::Value{{"id", "a"}, {"url", server.url(c.path)}});
    EXPECT_EQ(attachment.has_value(), c.attached);
    // This holds for the accepted picture as well: once it is an attachment, its file is no longer
    // in the caches directory.
    EXPECT_TRUE(cachedFiles().empty());
    EXPECT_EQ(log.contains("BelltideCore: An error occurred whilst trying to resolve an attachment"), !c.attached);
  }
}

// Downloading one URL twice must not overwrite the first copy, since the caller may still hold its
// file URL.
TEST_F(AttachmentDownloadTest, EachDownloadGetsAFileOfItsOwn) {
  Server server = serverFor({{"/photo.png", replyWith(200, kPng)}});
  auto first = BelltideCoreUtil::downloadMediaSynchronously(server.url("/photo.png"));
  auto second = BelltideCoreUtil::downloadMediaSynchronously(server.url("/photo.png"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(cachedFiles().size(), 2u);
}

TEST_F(AttachmentDownloadTest, AnUnreachableServerOrAnUnwritableFileIsAFailureWithoutAFile) {
  // A server is started just to obtain a port number and is destroyed at the end of the inner
  // scope, so the request below goes to a port it has given up.
  int port = 0;
  {
    Server gone = serverFor({});
    port = gone.port();
  }
  auto unreachable = BelltideCoreNSURLSession::downloadItemAtURL(
      "http://127.0.0.1:" + std::to_string(port) + "/a.png", ns::cachesDirectory() / "a");
  EXPECT_FALSE(unreachable);
  EXPECT_TRUE(cachedFiles().empty());

  Server server = serverFor({{"/photo.png", replyWith(200, kPng)}});
  // The parent folder does not exist, so the transfer can work while the file cannot be opened for
  // writing.
  const fs::path nowhere = ns::cachesDirectory() / "no-such-folder" / "file";
  auto unwritable = BelltideCoreNSURLSession::downloadItemAtURL(server.url("/photo.png"), nowhere);
  EXPECT_FALSE(unwritable);
  EXPECT_FALSE(fs::exists(nowhere));

  // A file already at the path is replaced, not appended to.
  const fs::path existing = ns::cachesDirectory() / "existing";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the download writes to the same path.
  std::ofstream(existing) << "old contents that are longer than nothing";
  auto replaced = BelltideCoreNSURLSession::downloadItemAtURL(server.url("/photo.png"), existing);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced, "photo.png");
  EXPECT_EQ(readFile(existing), kPng);
}

// The extension is what follows the last dot: "archive.tar.gz" gives ".gz", with its case kept in
// other rows. Sixteen characters are still accepted and seventeen are not. A name that starts with
// its only dot, ends in a dot or has a space or non-ASCII byte after the dot gives nothing.
TEST(AttachmentDownloadNames, ExtensionsAreShortPlainLettersAndDigits) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"photo.png", ".png"},
      {"archive.tar.gz", ".gz"},
      {"CLIP.MOV", ".MOV"},
      {"a.abcdefghijklmnop", ".abcdefghijklmnop"},
      {"a.abcdefghijklmnopq", std::nullopt},
      {"noextension", std::nullopt},
      {"trailing.", std::nullopt},
      {".hidden", std::nullopt},
      {"space.p g", std::nullopt},
      {"dots.png.", std::nullopt},
      {"unicode.p\xc3\xa9", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(BelltideCoreNSURLSession::fileExtensionFromSuggestedFilename(name), expected) << name;
  }
}

TEST(AttachmentDownloadNames, SessionUsesTheAttachmentTimeouts) {
  auto configuration = BelltideCoreNSURLSession::attachmentDownloadSessionConfiguration();
  EXPECT_EQ(configuration.timeoutIntervalForRequest, 25);
  EXPECT_EQ(configuration.timeoutIntervalForResource, 25);
}

class AttachmentURLTest : public TempDeviceDirectory {
 protected:
  void SetUp() override {
    TempDeviceDirectory::SetUp();
    bundle_ = ns::Bundle::main().bundlePath();
    // Creates the bundle folder and its subfolder in one go. It must come before the streams
    // below, which do not create folders.
    fs::create_directories(bundle_ / "sounds");
    std::ofstream(bundle_ / "avatar.png") << kPng;
    std::ofstream(bundle_ / "plain") << "x";
    std::ofstream(bundle_ / "sounds" / "nested.png") << kPng;
    std::ofstream(dir_ / "outside.png") << kPng;
  }
  fs::path bundle_;
};

// An absolute path becomes a file URL without a look at the disk, with the space written as %20. A
// relative name must be a file directly in the bundle: a nested file, a folder and a path through
// ".." are refused even though SetUp creates the first two.
TEST_F(AttachmentURLTest, ResolvesPathsAndBundleResourcesOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/not/checked/at all.png", "file:///not/checked/at%20all.png"},
      {"avatar.png", fileURLFromPath((bundle_ / "avatar.png").string())},
      {"plain", fileURLFromPath((bundle_ / "plain").string())},
      {"missing.png", std::nullopt},
      {"sounds/nested.png", std::nullopt},
      {"../outside.png", std::nullopt},
      {"..", std::nullopt},
      {"sounds", std::nullopt},
      {"", std::nullopt},
      {"ftp://example.invalid/a.png", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(BelltideCoreUtil::getURLFromString(text), expected) << text;
  }
}

TEST_F(AttachmentURLTest, RemoteURLsAreDownloadedToTheCaches) {
  Server server = serverFor({{"/face.png", replyWith(200, kPng)}});
  auto url = BelltideCoreUtil::getURLFromString(server.url("/face.png"));
  ASSERT_TRUE(url);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(url->rfind(fileURLFromPath(ns::cachesDirectory().string()) + "/", 0), 0u) << *url;
}
