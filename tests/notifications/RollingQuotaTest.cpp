/*
 * Takes rolling records through the steps of a rebalance: records become states sorted by public
 * id, the states are dealt shares of a budget of 60 requests, and a single occurrence becomes a
 * notification request. States must be built before quotas are dealt, since dealing writes each
 * share into those same states. Results carry either a value or an error, so the tests check
 * success before reading the value. The last test covers the comparison of stored records with the
 * ones just written.
 */
#include "notifications/RollingRebalance.h"
#include "notifications/RollingTimestampTriggers.h"
#include "tests/notifications/RollingTestSupport.h"

#include <limits>

namespace {

using rollingtest::ms;
using rollingtest::trigger;

class RollingQuotaTest : public rollingtest::RollingDeviceTest {
 protected:
  // The daily anchor lies after the `now` that most cases use, so a record has a future occurrence
  // unless a test changes its trigger. `createdAtMs` is left out on purpose of the shape, which
  // lets a test observe the default.
  static ns::Value records(const std::vector<std::string>& ids) {
    ns::Value out = ns::Value::object();
    for (const auto& id : ids) {
      out[id] = ns::Value{{"publicId", id},
                          {"notification", {{"id", id}}},
                          {"trigger", trigger(ms("2026-03-02T14:00:00Z"), 1)},
                          {"scheduledIds", ns::Value::array()}};
    }
    return out;
  }
};

// Foreign requests come off the 60 first, the rest is split evenly, and any remainder goes one by
// one to the first ids. With 10 foreign requests, 50 over three ids is 16 each with 2 left over,
// hence 17, 17, 16. A single share stops at 32: with 20 foreign requests a lone id could have 40
// but gets 32.
TEST_F(RollingQuotaTest, SharesTheBudgetInPublicIdOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::int64_t foreign;
    // Ids compare as plain strings, not as numbers or without case: "10" comes before "9", and "B"
    // before "a". The order matters because it decides who gets the remainder.
    std::vector<std::string> order;
    std::vector<std::int64_t> quotas;  // empty: the budget error
  };
  const Case cases[] = {
      {"three share fifty", {"c", "a", "b"}, 10, {"a", "b", "c"}, {17, 17, 16}},
      {"two share sixty", {"b", "a"}, 0, {"a", "b"}, {30, 30}},
      {"one is capped", {"a"}, 20, {"a"}, {32}},
      {"plain string order", {"a", "B", "9", "10"}, 55, {"10", "9", "B", "a"}, {2, 1, 1, 1}},
      {"one each exactly", {"a", "b"}, 58, {"a", "b"}, {1, 1}},
      {"more triggers than slots", {"a", "b", "c"}, 58, {"a", "b", "c"}, {}},
      {"foreign requests past the budget", {"a"}, 75, {"a"}, {}},
      {"nothing to share", {}, 70, {}, {}},
  };
  const std::int64_t now = ms("2026-03-01T12:00:00Z");
  for (const Case& c : cases) {
    auto states = RollingRebalance::rollingRebalanceStatesFromRecords(records(c.ids), now, std::nullopt);
    ASSERT_TRUE(states.ok()) << c.name;
    std::vector<std::string> order;
    for (const auto& s : *states) order.push_back(s.publicId);
    EXPECT_EQ(order, c.order) << c.name;
    ns::Status dealt = RollingRebalance::dealRollingQuotas(*states, c.foreign);
    // Empty quotas mean an error only if there are ids. With no ids nothing needs a slot, so
    // dealing succeeds even when 70 foreign requests exceed the budget.
    if (c.quotas.empty() && !c.ids.empty()) {
      ASSERT_FALSE(dealt.ok()) << c.name;
      EXPECT_EQ(dealt.error().code, RollingRebalance::RollingErrorBudget);
      EXPECT_EQ(dealt.error().domain, "app.belltide.core");
      EXPECT_EQ(dealt.error().localizedDescription(), RollingRebalance::kBudgetMessage);
      continue;
    }
    ASSERT_TRUE(dealt.ok()) << c.name;
    std::vector<std::int64_t> quotas;
    for (const auto& s : *states) quotas.push_back(s.quota);
    EXPECT_EQ(quotas, c.quotas) << c.name;
  }
}

TEST_F(RollingQuotaTest, BuildsStatesOnlyFromUsableRecords) {
  const std::int64_t now = ms("2026-03-01T12:00:00Z");
  ns::Value all = records({"ok", "broken", "finished"});
  // Repeat frequencies run from 0 to 3, so 9 makes the whole record unusable.
  all["broken"]["trigger"]["repeatFrequency"] = 9;
  all["finished"]["trigger"] = trigger(std::numeric_limits<std::int64_t>::max() - 5, 0);
  // With no required id, unusable records are left out and the call still succeeds. The same
  // records become errors below, where the id is named as required.
  auto states = RollingRebalance::rollingRebalanceStatesFromRecords(all, ms("2026-03-01T12:00:00Z"), std::nullopt);
  ASSERT_TRUE(states.ok());
  // "finished" has one occurrence ahead, but so far ahead that no date fields can name it.
  ASSERT_EQ(states->size(), 1u);
  // The record has no creation time, so the state takes the `now` that was passed in.
  EXPECT_EQ(states->at(0).createdAtMs, now);

  struct Case {
    const char* required;
    std::int64_t now;
    const char* message;
  };
  const Case failures[] = {
      {"broken", now, RollingRebalance::kInvalidRecordMessage},
      {"missing", now, RollingRebalance::kRecordNotFoundMessage},
      {"finished", now, RollingRebalance::kNoFutureOccurrenceMessage},
      {"finished", std::numeric_limits<std::int64_t>::max() - 1, RollingRebalance::kNoFutureOccurrenceMessage},
  };
  for (const Case& c : failures) {
    // A known id is tested alone, so the error can only come from its own record. "missing" gets
    // the full map, which shows that a usable record under another id does not help.
    ns::Value only = all.contains(c.required) ? ns::Value{{c.required, all[c.required]}} : all;
    auto failed = RollingRebalance::rollingRebalanceStatesFromRecords(only, c.now, std::string(c.required));
    ASSERT_FALSE(failed.ok()) << c.required;
    EXPECT_EQ(failed.error().code, RollingRebalance::RollingErrorInvalidTrigger);
    EXPECT_EQ(failed.error().localizedDescription(), c.message);
  }
}

TEST_F(RollingQuotaTest, OccurrenceRequestsCarryTheRollingKeysAndAOneShotLocalTrigger) {
  un::UNNotificationContent content;
  content.title = "Write";
  content.userInfo = {{"mood", 3}};
  // The quarter second survives in the identifier and in the user info, but the date components
  // below stop at whole seconds.
  const std::int64_t occurrence = ms("2026-07-04T13:30:15.250Z");
  auto request = RollingRebalance::rollingNotificationRequestForPublicId("diary day", occurrence, content);
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request->identifier, "__belltide_rolling__diary%20day__" + std::to_string(occurrence));
  EXPECT_EQ(request->content.title, "Write");
  EXPECT_EQ(request->content.userInfo,
            (ns::Value{{"mood", 3},
                       {"belltide_rolling_public_id", "diary day"},
                       {"belltide_rolling_occurrence_ms", occurrence},
                       {"belltide_rolling_internal_id", request->identifier}}));
  auto calendarTrigger = std::dynamic_pointer_cast<const un::UNCalendarNotificationTrigger>(request->trigger);
  ASSERT_TRUE(calendarTrigger);
  EXPECT_FALSE(calendarTrigger->repeats());
  const ns::DateComponents& c = calendarTrigger->dateComponents();
  // Without a zone the components are read as the device's local time. New York is four hours
  // behind UTC in July, so 13:30:15Z becomes 09:30:15.
  EXPECT_FALSE(c.timeZone.has_value());
  EXPECT_EQ((std::vector<std::optional<std::int64_t>>{c.year, c.month, c.day, c.hour, c.minute, c.second}),
            (std::vector<std::optional<std::int64_t>>{2026, 7, 4, 9, 30, 15}));

  // An empty public id yields no identifier, so the request is refused instead of being built with
  // a name that could not be parsed back.
  auto refused = RollingRebalance::rollingNotificationRequestForPublicId("", occurrence, content);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().localizedDescription(), RollingRebalance::kIdentifierFailureMessage);
}

// Values are ignored: all of them differ from `written` in the first check, which still passes.
// Size alone is not enough either, as {"a", "c"} has two keys but lacks "b".
TEST(RollingPersistCheck, ComparesKeysAndSize) {
  ns::Value written{{"a", 1}, {"b", 2}};
  EXPECT_TRUE(RollingRebalance::persistedRollingRecords(ns::Value{{"b", 0}, {"a", 0}}, written));
  EXPECT_FALSE(RollingRebalance::persistedRollingRecords(ns::Value{{"a", 0}}, written));
  EXPECT_FALSE(RollingRebalance::persistedRollingRecords(ns::Value{{"a", 0}, {"c", 0}}, written));
  EXPECT_TRUE(RollingRebalance::persistedRollingRecords(ns::Value::object(), ns::Value::object()));
}

}  // namespace
