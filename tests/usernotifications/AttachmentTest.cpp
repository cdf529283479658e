/*
 * Covers what a notification can carry besides its text: media attachments and the message intent
 * of a communication notification. Attachment tests write real files under the fixture's
 * directory, build attachments from them and inspect either the error or the stored copy. One
 * attachment is then followed through the centre's store and back. The intent test needs no
 * fixture, because it works on content objects alone.
 */
#include "CentreFixture.h"

#include "platform/intents/INSendMessageIntent.h"
#include "platform/usernotifications/UNError.h"
#include "platform/usernotifications/UNNotificationAttachment.h"
#include "platform/usernotifications/UNNotificationContent.h"

#include <fstream>

namespace {

using centre_test::CentreTest;
using AttachmentTest = CentreTest;

// Builds data that begins with the eight-byte PNG signature and is padded with zeros to the wanted
// size. A size below eight still yields the full signature, so the result can be longer than asked
// for but is never a truncated header.
std::string pngBytes(size_t size) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes.resize(std::max(size, bytes.size()), '\0');
  return bytes;
}

// Returns the path so that table rows can create their file and name it in one expression. The
// stream is a temporary, destroyed at the end of its statement, so the bytes are flushed and the
// file closed before the path is returned.
std::filesystem::path write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(AttachmentTest, FilesAreCheckedByTypeAndSize) {
  auto media = dir_ / "media";
  struct Case {
    const char* what;
    std::string url;
    ns::Value options;
    // Also decides which half of the result the loop reads: the error when set, the attachment's
    // type when not.
    std::optional<long> error;  // none: accepted
    const char* type;
  };
  // Building the table creates the files, and the elements of a braced list are evaluated in
  // order, so the last row can reuse the cat.png of the first. The image limit is inclusive:
  // 10,000,000 bytes pass and one more is refused. An empty .gif is reported as a size error
  // although it has no image signature either. The hinted audio row holds nothing but the letter a
  // and is accepted, so its content is not matched against a signature as fake.png is.
  const std::vector<Case> cases = {
      {"png", write(media / "cat.png", pngBytes(100)).string(), ns::Value::object(), std::nullopt, "public.png"},
      {"file URL", "file://" + write(media / "dog.PNG", pngBytes(10)).string(), ns::Value::object(), std::nullopt,
       "public.png"},
      {"jpeg", write(media / "a.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "rest").string(), ns::Value::object(),
       std::nullopt, "public.jpeg"},
      {"type hint for a name without extension", write(media / "voice", std::string(1000, 'a')).string(),
       ns::Value{{un::UNNotificationAttachmentOptionsTypeHintKey, "public.mp3"}}, std::nullopt, "public.mp3"},
      {"image at its limit", write(media / "big.png", pngBytes(10'000'000)).string(), ns::Value::object(),
       std::nullopt, "public.png"},
      {"image over its limit", write(media / "huge.png", pngBytes(10'000'001)).string(), ns::Value::object(),
       un::UNErrorCodeAttachmentInvalidFileSize, ""},
      {"audio over its limit", write(media / "long.mp3", std::string(5'000'001, 'a')).string(), ns::Value::object(),
       un::UNErrorCodeAttachmentInvalidFileSize, ""},
      {"empty file", write(media / "empty.gif", "").string(), ns::Value::object(),
       un::UNErrorCodeAttachmentInvalidFileSize, ""},
      {"text posing as an image", write(media / "fake.png", "hello").string(), ns::Value::object(),
       un::UNErrorCodeAttachmentUnrecognizedType, ""},
      {"unsupported type", write(media / "notes.txt", "hello").string(), ns::Value::object(),
       un::UNErrorCodeAttachmentUnrecognizedType, ""},
      {"missing file", (media / "nothing.png").string(), ns::Value::object(), un::UNErrorCodeAttachmentInvalidURL, ""},
      {"a folder", media.string(), ns::Value::object(), un::UNErrorCodeAttachmentInvalidURL, ""},
      {"remote URL", "https://example.com/cat.png", ns::Value::object(), un::UNErrorCodeAttachmentInvalidURL, ""},
      {"option of the wrong kind", (media / "cat.png").string(),
       ns::Value{{un::UNNotificationAttachmentOptionsThumbnailHiddenKey, "yes"}},
       un::UNErrorCodeAttachmentUnrecognizedType, ""},
  };
  for (const auto& c : cases) {
    auto a = un::UNNotificationAttachment::attachmentWithIdentifier("id", c.url, c.options);
    // Stops on a mismatch, because the branches below read error() or value() according to the
    // expectation and not to the actual result.
    ASSERT_EQ(a.ok(), !c.error.has_value()) << c.what;
    if (c.error) {
      EXPECT_EQ(a.error().domain, un::UNErrorDomain) << c.what;
      EXPECT_EQ(a.error().code, *c.error) << c.what;
    } else {
      EXPECT_EQ(a.value().type(), c.type) << c.what;
    }
  }
}

TEST_F(AttachmentTest, TheCentreKeepsACopyAndTheOriginalStays) {
  auto original = write(dir_ / "media" / "photo.gif", "GIF89a-bytes");
  ns::Value options{{un::UNNotificationAttachmentOptionsThumbnailHiddenKey, true},
                    {un::UNNotificationAttachmentOptionsThumbnailClippingRectKey,
                     un::rectDictionaryRepresentation(0, 0, 0.5, 0.5)},
                    {un::UNNotificationAttachmentOptionsThumbnailTimeKey, 2.5}};
  // An empty identifier is accepted and replaced by a generated one, as the check after the next
  // shows.
  auto a = un::UNNotificationAttachment::attachmentWithIdentifier("", original.string(), options);
  ASSERT_TRUE(a.ok()) << a.error().localizedDescription();
  EXPECT_FALSE(a.value().identifier().empty());
  EXPECT_TRUE(std::filesystem::exists(original));
  ASSERT_EQ(a.value().URL().rfind("file://", 0), 0u);
  std::filesystem::path copy = a.value().URL().substr(7);
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy.filename(), "photo.gif");
  EXPECT_EQ(read(copy), "GIF89a-bytes");
  // The copy lives below the device directory, in the notifications' own attachment folder.
  EXPECT_EQ(std::filesystem::relative(copy, dir_).string().rfind("Notifications/Attachments/", 0), 0u);
  // The clipping rectangle is held as a dictionary, so its width is read by key.
  EXPECT_EQ(a.value().options()[un::UNNotificationAttachmentOptionsThumbnailClippingRectKey]["Width"], 0.5);

  // The request keeps its attachment through the store.
  auto r = request("with-picture", after(600));
  // Attachments are put into the request's content before it is added, since the centre works from
  // what it is handed at that moment.
  r.content.attachments.push_back(a.value());
  ASSERT_FALSE(add(r));
  auto all = pending();
  ASSERT_EQ(all.size(), 1u);
  ASSERT_EQ(all[0].content.attachments.size(), 1u);
  // Comparing the serialised form covers identifier, location, type and options together, as far
  // as toValue carries them.
  EXPECT_EQ(all[0].content.attachments[0].toValue(), a.value().toValue());
}

TEST(CommunicationContent, ContentTakesTheMessageIntent) {
  in::INPerson sender(in::INPersonHandle{"bob"}, std::nullopt, "Bob", in::INImage::imageWithURL("/tmp/bob.png"),
                      std::nullopt, std::nullopt);
  in::INSendMessageIntent withSender(std::nullopt, in::INOutgoingMessageType::OutgoingMessageText, "hi", std::nullopt,
                                     "c1", std::nullopt, sender, std::nullopt);
  // Differs from the intent above in its missing sender, which alone decides between the two
  // outcomes below.
  in::INSendMessageIntent withoutSender(std::nullopt, in::INOutgoingMessageType::OutgoingMessageText, "hi",
                                        std::nullopt, "c1", std::nullopt, std::nullopt, std::nullopt);
  un::UNMutableNotificationContent content;
  content.title = "New message";
  // Returns new content with the intent's serialised value attached and the title carried over.
  auto updated = content.contentByUpdatingWithProvider(withSender);
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated.value().title, "New message");
  ASSERT_TRUE(updated.value().communicationContext);
  EXPECT_EQ(*updated.value().communicationContext, withSender.toValue());
  EXPECT_FALSE(content.communicationContext);  // the original is left as it was

  // Without a sender there is nobody to attribute the message to, so the update fails with an
  // error instead of returning unchanged content.
  auto refused = content.contentByUpdatingWithProvider(withoutSender);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, un::UNErrorCodeContentProvidingInvalid);
}

}  // namespace
