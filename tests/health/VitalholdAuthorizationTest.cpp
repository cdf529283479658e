/*
 * Asks the health module for permissions and for their statuses, and compares the answers in full.
 * Calls go through the exported method names, and the answer comes back through a callback probe
 * as an argument list: null followed by the result, or a single error object. Availability, system
 * version and the user's choice are device settings that a test switches before calling. Status
 * queries reflect requests made earlier in the same test, so the order of calls matters.
 */
#include "health/RCTVitalhold.h"

#include "CallbackProbe.h"
#include "ExportedCall.h"
#include "TempDevice.h"

#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class VitalholdAuthorization : public TempDevice {
 protected:
  void SetUp() override {
    TempDevice::SetUp();
    module = RCTVitalhold::allocWithZone();
  }

  std::shared_ptr<RCTVitalhold> module;

  // The probe lives in this frame, so the wait has to end before the queue label and the answer
  // are read from it. The label is written only when the caller passes a pointer.
  ns::Value initHealthKit(const ns::Value& options, std::string* queue = nullptr) {
    CallbackProbe probe;
    callExported(*module, "initHealthKit", options, probe.callback());
    EXPECT_TRUE(probe.waitForOne());
    if (queue != nullptr) *queue = probe.queue();
    return probe.only();
  }
  ns::Value getAuthStatus(const ns::Value& options) {
    CallbackProbe probe;
    callExported(*module, "getAuthStatus", options, probe.callback());
    EXPECT_TRUE(probe.waitForOne());
    return probe.only();
  }
  // Anything but a one-element list holding an object comes back unchanged, so a success such as
  // [null, 1] fails the comparison and is printed whole.
  static ns::Value errorMessage(const ns::Value& answer) {
    if (!answer.is_array() || answer.size() != 1 || !answer[0].is_object()) return answer;
    return answer[0].value("message", ns::Value());
  }
};

TEST_F(VitalholdAuthorization, RefusalsOfInitHealthKit) {
  struct Case {
    const char* what;
    ns::Value options;
    const char* message;
  };
  // The first three have no permissions dictionary. The last three have one, but its names resolve
  // to no type, which counts the same as empty lists.
  const Case cases[] = {
      {"no permissions", ns::Value::object(), "permissions must be provided in the initialization options"},
      {"null options", nullptr, "permissions must be provided in the initialization options"},
      {"permissions not a dictionary", {{"permissions", {"Steps"}}},
       "permissions must be provided in the initialization options"},
      {"nothing known", {{"permissions", {{"read", {"NoSuchThing", 7}}, {"write", ns::Value::array()}}}},
       "at least 1 read or write permission must be set in options.permissions"},
      {"lists of the wrong kind", {{"permissions", {{"read", "Steps"}, {"write", {{"a", 1}}}}}},
       "at least 1 read or write permission must be set in options.permissions"},
      {"read-only name asked for writing", {{"permissions", {{"write", {"HeartRateVariability"}}}}},
       "at least 1 read or write permission must be set in options.permissions"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorMessage(initHealthKit(c.options)), c.message) << c.what;

  // The options below name a known type, so the message can come only from the setting.
  setSetting("healthDataAvailable", false);
  EXPECT_EQ(errorMessage(initHealthKit({{"permissions", {{"read", {"Steps"}}}}})), "HealthKit data is not available");
  EXPECT_EQ(errorMessage(getAuthStatus({{"permissions", {{"read", {"Steps"}}, {"write", {"Steps"}}}}})),
            "HealthKit data is not available");
}

TEST_F(VitalholdAuthorization, GrantAnswersOneOnTheGlobalQueueAndStatusesFollow) {
  const ns::Value request = {{"permissions", {{"read", {"Steps", "StepCount", "Height"}}, {"write", {"Weight"}}}}};
  // Five read names give three statuses, because Weight and BodyMass are one type and Nope is
  // dropped; the three write names give two.
  const ns::Value status = {{"permissions", {{"read", {"Height", "Weight", "Steps", "BodyMass", "Nope"}},
                                              {"write", {"Weight", "Height", "BodyMass"}}}}};
  EXPECT_EQ(getAuthStatus(status), (ns::Value{nullptr, {{"permissions", {{"read", {0, 0, 0}}, {"write", {0, 0}}}}}}));

  std::string queue;
  EXPECT_EQ(initHealthKit(request, &queue), (ns::Value{nullptr, 1}));
  EXPECT_EQ(queue, dispatch::globalQueue()->label());

  // One status per distinct type, in the order the names first appear: Height, body mass, steps.
  // Only body mass was asked for sharing; the others were asked for reading alone.
  EXPECT_EQ(getAuthStatus(status), (ns::Value{nullptr, {{"permissions", {{"read", {1, 2, 1}}, {"write", {2, 1}}}}}}));
}

// The 1 from initHealthKit says that the request ran to its end, not that access was given. The
// refusal shows only in the write status.
TEST_F(VitalholdAuthorization, DeniedUserStillAnswersOne) {
  setSetting("healthAuthorization", "none");
  EXPECT_EQ(initHealthKit({{"permissions", {{"write", {"Steps"}}}}}), (ns::Value{nullptr, 1}));
  EXPECT_EQ(getAuthStatus({{"permissions", {{"read", ns::Value::array()}, {"write", {"Steps"}}}}}),
            (ns::Value{nullptr, {{"permissions", {{"read", ns::Value::array()}, {"write", {1}}}}}}));
}

TEST_F(VitalholdAuthorization, RefusalsOfGetAuthStatus) {
  const char* message = "permissions must be included in permissions object with read and write options";
  // Both lists have to be present, and null does not count as a list. Empty lists do count: the
  // last call is answered with two empty lists.
  const ns::Value refused[] = {
      ns::Value::object(),
      {{"permissions", {{"read", {"Height"}}}}},
      {{"permissions", {{"write", {"Height"}}}}},
      {{"permissions", {{"read", nullptr}, {"write", {"Height"}}}}},
      {{"permissions", "all"}},
  };
  for (const ns::Value& options : refused) EXPECT_EQ(errorMessage(getAuthStatus(options)), message) << options.dump();
  EXPECT_EQ(getAuthStatus({{"permissions", {{"read", ns::Value::array()}, {"write", ns::Value::array()}}}}),
            (ns::Value{nullptr, {{"permissions", {{"read", ns::Value::array()}, {"write", ns::Value::array()}}}}}));
}

TEST_F(VitalholdAuthorization, RunningMetricsOnOlderSystems) {
  setSetting("osVersion", "15.4");
  // On 15.4 neither running name resolves, so the request counts as empty. On 16.0 a single read
  // name is enough.
  EXPECT_EQ(errorMessage(initHealthKit({{"permissions", {{"read", {"RunningSpeed"}}, {"write", {"RunningPower"}}}}})),
            "at least 1 read or write permission must be set in options.permissions");
  setSetting("osVersion", "16.0");
  EXPECT_EQ(initHealthKit({{"permissions", {{"read", {"RunningSpeed"}}}}}), (ns::Value{nullptr, 1}));
}

}  // namespace

namespace {

// The braces around the stream close it, so the blocking file is on disk before the module first
// needs its store.
TEST_F(VitalholdAuthorization, StoreFailureIsLoggedAndAnsweredOnTheStoreQueue) {
  // A file where the store's folder belongs: the store cannot open its database.
  { std::ofstream blocker(dir_ / "Health"); }
  ns::LogCapture log;
  std::string queue;
  ns::Value answer = initHealthKit({{"permissions", {{"read", {"Steps"}}}}}, &queue);
  // Calling get on a value that is not a string would throw, so an unexpected answer becomes empty
  // text and fails the prefix check with the answer printed.
  const std::string message = errorMessage(answer).is_string() ? errorMessage(answer).get<std::string>() : "";
  EXPECT_EQ(message.rfind("Error with HealthKit authorization: ", 0), 0u) << answer.dump();
  EXPECT_TRUE(log.contains(message));
  // A successful request answers on the global queue; this failure has to arrive on a different
  // queue that carries a label.
  EXPECT_NE(queue, dispatch::globalQueue()->label());
  EXPECT_FALSE(queue.empty());
}

}  // namespace
