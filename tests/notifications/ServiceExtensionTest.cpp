/*
 * Sends pushes through BelltideExtensionHelper::populateNotificationContent as a
 * notification-service extension would, and checks the content that reaches the handler. pushWith
 * builds the request, TestServiceExtension passes it on and keeps the returned context, and the
 * handler records its call in a HandedOver. deliver waits first for the handler and then for the
 * context to have no other owner, so a test reads a settled result. The late-download test drives
 * the extension by hand, because it must expire while the server still holds back its answer.
 */
#include "notifications/BelltideExtensionHelper.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "tests/foundation/TempDeviceDirectory.h"
#include "tests/net/HttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testing_http::Reply;
using testing_http::Server;

namespace {

// The eight signature bytes of a PNG and 64 filler bytes, 72 in all: it starts like a PNG but
// holds no picture that could be decoded.
const std::string kExtensionPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

Reply extensionReply(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Reply r;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

// What the system's content handler received. Owned by the handler, so a handler that runs after
// a failed test lands in live memory.
}  // namespace

// The mutex guards both calls and content. Calls are counted rather than flagged, so a second
// delivery shows up as 2.
struct HandedOver {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  std::optional<un::UNNotificationContent> content;

  bool waitForCall() {
    std::unique_lock lock(mutex);
    // The predicate is tested before sleeping, so a handler that ran before this wait is still
    // seen. After 60 seconds without a call the result is false.
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return calls > 0; });
  }
};


// A notification-service extension as the phone runs one: it gets the request, its content and a
// content handler, and delivers the best content it has when its time runs out.
class TestServiceExtension {
 public:
  std::shared_ptr<HandedOver> didReceive(const un::UNNotificationRequest& request) {
    auto handed = std::make_shared<HandedOver>();
    context_ = BelltideExtensionHelper::populateNotificationContent(
        &request, request.content, [handed](un::UNNotificationContent content) {
          std::lock_guard lock(handed->mutex);
          ++handed->calls;
          handed->content = std::move(content);
          handed->changed.notify_all();
        });
    return handed;
  }
  // Needs didReceive first, because context_ is null until then.
  void serviceExtensionTimeWillExpire() { context_->deliverNotification(); }
  // True once nothing but this extension holds the push's context: its download has answered.
  bool settled() const { return context_.use_count() == 1; }

 private:
  // settled() reads this pointer's use count, so a further copy kept by a test would hold it above
  // 1 and make the wait run out. Before didReceive the count is 0, which also reads as not
  // settled.
  std::shared_ptr<BelltideCoreExtensionRequestContext> context_;
};

namespace {

// Without options the belltide_options key is left out altogether, rather than set to null.
un::UNNotificationRequest pushWith(std::optional<ns::Value> options, std::string title = "Push title",
                                   std::string body = "Push body") {
  un::UNNotificationContent content;
  content.title = std::move(title);
  content.body = std::move(body);
  content.userInfo = ns::Value::object();
  if (options) content.userInfo["belltide_options"] = *options;
  return un::UNNotificationRequest::requestWithIdentifier("push-1", content, nullptr);
}

// Polls, because a use count has nothing to signal a change. 60,000 rounds with a sleep of at
// least 1 ms allow a minute or more, and the last check catches a change made during the final
// sleep.
template <class Predicate>
bool eventually(Predicate done) {
  for (int i = 0; i < 60'000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace

class ServiceExtensionTest : public TempDeviceDirectory {
 protected:
  // Donations of communication intents run on a queue of their own after the delivery.
  void TearDown() override {
    // EXPECT rather than ASSERT, so the base class still tears down when the wait fails.
    EXPECT_TRUE(dispatch::waitUntilIdle(60));
    TempDeviceDirectory::TearDown();
  }

  // Delivers the push and waits for the handler and for the download, if any, to have answered.
  un::UNNotificationContent deliver(const un::UNNotificationRequest& request) {
    TestServiceExtension extension;
    auto handed = extension.didReceive(request);
    EXPECT_TRUE(handed->waitForCall());
    // Waiting for the context before reading the count means that a second call made by a
    // finishing download would be counted too.
    EXPECT_TRUE(eventually([&] { return extension.settled(); }));
    std::lock_guard lock(handed->mutex);
    EXPECT_EQ(handed->calls, 1);
    // If the handler was never called, the failure is already recorded and the caller gets empty
    // content instead of a crash.
    return handed->content.value_or(un::UNNotificationContent{});
  }
};

TEST_F(ServiceExtensionTest, OptionsAsADictionaryOrAsJsonTextRebuildTheContent) {
  const ns::Value options = {{"title", "From options"}, {"body", "Options body"}, {"data", {{"entry", "42"}}}};
  // The second round passes the same dictionary as one JSON string and must give the same content.
  for (const ns::Value& given : {options, ns::Value(options.dump())}) {
    SCOPED_TRACE(given.dump());
    un::UNNotificationContent content = deliver(pushWith(given));
    EXPECT_EQ(content.title, "From options");
    EXPECT_EQ(content.body, "Options body");
    // The members of data end up at the top level of userInfo, with no data key in between.
    EXPECT_EQ(content.userInfo["entry"], "42");
    const ns::Value& built = content.userInfo["__belltide_notification"];
    EXPECT_EQ(built["remote"], true);
    EXPECT_EQ(built["id"], "push-1") << "the request's identifier stands in for a missing id";
  }
}

TEST_F(ServiceExtensionTest, UnusableOptionsLeaveThePushAsItCameWithOneLogLine) {
  struct Case {
    std::string name;
    ns::Value options;
    std::string logLine;
  };
  // The expected lines are matched as substrings, so the broken text needs just the fixed start of
  // its message. The last case holds the byte 0xff, which cannot occur in UTF-8.
  const std::vector<Case> cases = {
      {"array text", "[1, 2]",
       "BelltideCoreExtensionHelper: Ignoring belltide_options JSON because it is not a dictionary: NSArray"},
      {"broken text", "{\"title\": ", "BelltideCoreExtensionHelper: Could not parse belltide_options JSON: "},
      {"number", 7,
       "BelltideCoreExtensionHelper: Ignoring belltide_options because it is not a dictionary or JSON string: "
       "NSNumber"},
      {"invalid UTF-8", std::string("{\"title\": \"\xff\"}"),
       "BelltideCoreExtensionHelper: Could not decode belltide_options string as UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ns::LogCapture log;
    un::UNNotificationRequest push = pushWith(c.options);
    un::UNNotificationContent content = deliver(push);
    EXPECT_EQ(content.title, "Push title");
    EXPECT_EQ(content.body, "Push body");
    // The rejected belltide_options must still be in userInfo, exactly as sent.
    EXPECT_EQ(content.userInfo, push.content.userInfo);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains(c.logLine)) << log.lines()[0];
  }
}

TEST_F(ServiceExtensionTest, APushWithoutOptionsIsDeliveredUnchanged) {
  un::UNNotificationContent content = deliver(pushWith(std::nullopt));
  EXPECT_EQ(content.title, "Push title");
  EXPECT_FALSE(content.userInfo.contains("__belltide_notification"));
}

// The fallback works field by field: the subtitle comes from the options while title and body stay
// the push's own.
TEST_F(ServiceExtensionTest, TitleAndBodyComeFromThePushWhenTheOptionsLackThem) {
  un::UNNotificationContent content = deliver(pushWith(ns::Value{{"subtitle", "Only a subtitle"}}));
  EXPECT_EQ(content.title, "Push title");
  EXPECT_EQ(content.body, "Push body");
  EXPECT_EQ(content.subtitle, "Only a subtitle");
}

TEST_F(ServiceExtensionTest, OneAttachmentIsLoaded) {
  Server server([](const std::string& path) {
    // No extension in the path: the name comes from the MIME type.
    if (path == "/picture") return extensionReply(kExtensionPng, {{"Content-Type", "image/png"}});
    if (path == "/second.png") return extensionReply(kExtensionPng);
    Reply missing = extensionReply("missing");
    missing.status = 404;
    return missing;
  });
  struct Case {
    std::string name;
    ns::Value options;
    std::vector<std::string> requested;
    bool attached;
  };
  // requested holds the exact paths a case may fetch, so an extra download fails it too. Of two
  // attachments the first is fetched, ios.attachments goes before image, and a one-character image
  // value causes no request.
  const std::vector<Case> cases = {
      {"first of two",
       {{"ios", {{"attachments", {{{"id", "a1"}, {"url", server.url("/picture")}}, {{"url", server.url("/second.png")}}}}}}},
       {"/picture"},
       true},
      {"image", {{"image", server.url("/picture")}}, {"/picture"}, true},
      {"attachments win over image",
       {{"image", server.url("/second.png")}, {"ios", {{"attachments", {{{"url", server.url("/picture")}}}}}}},
       {"/picture"},
       true},
      {"image of one character", {{"image", "x"}}, {}, false},
      {"empty attachments and no image", {{"ios", {{"attachments", ns::Value::array()}}}}, {}, false},
      {"server error", {{"image", server.url("/gone.png")}}, {"/gone.png"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's list grows over the whole test, so a case looks at what came after this mark.
    // The first case starts at 0 and requests /picture; the second starts at 1 and again sees just
    // its own request.
    const std::size_t before = server.paths().size();
    un::UNNotificationContent content = deliver(pushWith(c.options));
    const std::vector<std::string> paths = server.paths();
    std::vector<std::string> requested(paths.begin() + static_cast<long>(before), paths.end());
    EXPECT_EQ(requested, c.requested);
    if (c.attached) {
      ASSERT_EQ(content.attachments.size(), 1u);
      EXPECT_EQ(content.attachments[0].type(), "public.png");
    } else {
      EXPECT_TRUE(content.attachments.empty());
    }
    EXPECT_TRUE(cachedFiles().empty()) << "the caches keep no download";
  }
}

TEST_F(ServiceExtensionTest, OnlyHttpAndHttpsAreDownloaded) {
  const fs::path local = dir_ / "secret.png";
  // The file exists and starts like a PNG, so a missing attachment means that the URL was refused,
  // not that there was nothing to load.
  std::ofstream(local, std::ios::binary) << kExtensionPng;
  for (const std::string& url : {"file://" + local.string(), local.string(), std::string("ftp://127.0.0.1/a.png"),
                                std::string("data:image/png;base64,iVBORw0KGgo=")}) {
    SCOPED_TRACE(url);
    ns::LogCapture log;
    un::UNNotificationContent content = deliver(pushWith(ns::Value{{"image", url}}));
    EXPECT_TRUE(content.attachments.empty());
    EXPECT_TRUE(log.contains("BelltideCoreExtensionHelper: An exception occurred while attempting to download image "
                             "with URL " + url));
  }
}

TEST_F(ServiceExtensionTest, ADownloadThatAnswersAfterDeliveryChangesNothing) {
  // One condition variable serves both directions: the server sets requested once the download has
  // begun, and the test sets open to let the answer go.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool requested = false;
  };
  auto gate = std::make_shared<Gate>();
  Server server([gate](const std::string&) {
    std::unique_lock lock(gate->mutex);
    gate->requested = true;
    gate->opened.notify_all();
    gate->opened.wait(lock, [&] { return gate->open; });
    return extensionReply(kExtensionPng, {{"Content-Type", "image/png"}});
  });

  TestServiceExtension extension;
  auto handed = extension.didReceive(pushWith(ns::Value{{"title", "Rebuilt"}, {"image", server.url("/late")}}));
  {
    // Expiry has to hit a running download. Without this wait it could come before the request,
    // and no late answer would be tested.
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(gate->opened.wait_for(lock, std::chrono::seconds(60), [&] { return gate->requested; }));
  }
  extension.serviceExtensionTimeWillExpire();
  // The second expiry must not reach the handler again; the count of 1 below checks that.
  extension.serviceExtensionTimeWillExpire();
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
    gate->opened.notify_all();
  }
  ASSERT_TRUE(eventually([&] { return extension.settled(); }));

  std::lock_guard lock(handed->mutex);
  EXPECT_EQ(handed->calls, 1);
  ASSERT_TRUE(handed->content);
  EXPECT_EQ(handed->content->title, "Rebuilt") << "expiry hands over the rebuilt content";
  EXPECT_TRUE(handed->content->attachments.empty());
  EXPECT_TRUE(cachedFiles().empty());
  // The centre's copy of the late file goes with the folder made for it.
  std::vector<fs::path> copies;
  // With the error code, a missing folder gives an empty range instead of an exception. The walk
  // lists directories too, so an empty leftover folder would also fail the test.
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "Notifications" / "Attachments", ec)) {
    copies.push_back(entry.path());
  }
  EXPECT_TRUE(copies.empty()) << copies.front();
}

TEST_F(ServiceExtensionTest, ACommunicationNotificationsIntentCarriesTheBody) {
  ns::LogCapture log;
  const ns::Value options = {
      {"body", "See you at eight"},
      {"ios", {{"communicationInfo", {{"conversationId", "c1"}, {"sender", {{"id", "ana"}, {"displayName", "Ana"}}}}}}}};
  un::UNNotificationContent content = deliver(pushWith(options));
  // ASSERT, because the next lines dereference the optional.
  ASSERT_TRUE(content.communicationContext);
  EXPECT_EQ((*content.communicationContext)["content"], "See you at eight");
  EXPECT_EQ((*content.communicationContext)["conversationIdentifier"], "c1");
  EXPECT_TRUE(log.contains("BelltideCoreExtensionHelper: Processing communication notification"));
}
