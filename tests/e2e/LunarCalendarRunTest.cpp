// Rolling reminders on a phone set to the Chinese or the Dangi calendar: made, listed with their
// leap month, and delivered on it.
#include "SimulatedPhone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

// 5 February 2023, noon in Shanghai: the 15th day of the 1st month of a year whose 2nd month is
// followed by a leap 2nd month.
const char* const kLunarBundle = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const B = NativeModules.BelltideApiModule;
const say = (label, value) => console.log(label + ': ' + JSON.stringify(value));
const reminders = globalThis.__reminders || [['lunar-daily', 1], ['lunar-weekly', 2], ['lunar', 3]];

async function start() {
  await B.requestPermission({ alert: true });
  for (const [id, frequency] of reminders) {
    await B.createTriggerNotification({ id, title: 'Journal' },
                                      { type: 0, timestamp: Date.parse('2023-02-05T04:00:00Z'), repeatFrequency: frequency })
      .then(() => say('scheduled', id), (e) => say('failed', [id, e.message]));
  }
  say('ids', await B.getTriggerNotificationIds());
}
if (!globalThis.__coldStart) start().catch((e) => say('start failed', e.message));
AppRegistry.registerComponent('Moodmere', () => () => null);
)JS";

struct LunarSetting {
  const char* calendar;
  const char* zone;
};

void PrintTo(const LunarSetting& setting, std::ostream* out) { *out << setting.calendar << " in " << setting.zone; }

// A phone with a calendar and a zone, running the bundle above.
class LunarPhone {
 public:
  explicit LunarPhone(const LunarSetting& setting) {
    phone_.setSetting("calendar", setting.calendar);
    phone_.setSetting("timeZone", setting.zone);
  }
  e2e::Run app(const std::string& prefix, const std::string& now, const std::string& input) {
    auto bundle = phone_.writeFile("lunar.js", prefix + kLunarBundle);
    return phone_.runApp({"--bundle", bundle.string(), "--now", now}, input);
  }

 private:
  e2e::SimulatedPhone phone_;
};

class LunarCalendarRun : public ::testing::TestWithParam<LunarSetting> {
 protected:
  e2e::Run app(const std::string& prefix, const std::string& now, const std::string& input) {
    return phone_.app(prefix, now, input);
  }
  LunarPhone phone_{GetParam()};
};

TEST_P(LunarCalendarRun, DailyWeeklyAndMonthlyRemindersAreScheduled) {
  auto r = app("", "2023-02-01T00:00:00Z", "notifications pending\n");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  for (const char* id : {"lunar-daily", "lunar-weekly", "lunar"}) {
    EXPECT_THAT(r.out, HasSubstr(std::string("scheduled: \"") + id + "\"\n"));
  }
  EXPECT_THAT(r.out, Not(HasSubstr("failed")));
  EXPECT_THAT(r.out, HasSubstr("ids: [\"lunar-daily\",\"lunar-weekly\",\"lunar\"]\n"));
  // The monthly reminder's third occurrence falls on the leap month's 15th.
  EXPECT_THAT(r.out, HasSubstr("\"identifier\":\"__belltide_rolling__lunar__1680667200000\","
                               "\"nextFireDate\":\"2023-04-05T04:00:00Z\""));
}

INSTANTIATE_TEST_SUITE_P(Calendars, LunarCalendarRun,
                         ::testing::Values(LunarSetting{"chinese", "Asia/Shanghai"}, LunarSetting{"chinese", "UTC"},
                                           LunarSetting{"dangi", "Asia/Shanghai"}, LunarSetting{"dangi", "UTC"}),
                         [](const ::testing::TestParamInfo<LunarSetting>& param) {
                           std::string name = std::string(param.param.calendar) + "In" + param.param.zone;
                           for (char& c : name) {
                             if (c == '/') c = '_';
                           }
                           return name;
                         });

TEST(LunarCalendarDelivery, TheLeapMonthsReminderIsDeliveredOnAChinesePhone) {
  LunarPhone phone(LunarSetting{"chinese", "Asia/Shanghai"});
  // The monthly reminder alone: the launch below delivers only its two earlier occurrences.
  auto made = phone.app("globalThis.__reminders = [['lunar', 3]];\n", "2023-02-01T00:00:00Z", "");
  ASSERT_EQ(made.status, 0) << made.err << made.out;
  ASSERT_THAT(made.out, HasSubstr("scheduled: \"lunar\"\n"));
  // Back a minute before the leap month's occurrence, which the clock then reaches.
  auto later = phone.app("globalThis.__coldStart = true;\n", "2023-04-05T03:59:00Z",
                         "background\nadvance 2m\nnotifications delivered\n");
  ASSERT_EQ(later.status, 0) << later.err << later.out;
  EXPECT_THAT(later.out, HasSubstr("\"identifier\":\"__belltide_rolling__lunar__1680667200000\""));
  EXPECT_THAT(later.out, Not(HasSubstr("__belltide_rolling__lunar__1683172800000")));  // 3rd month, still to come
}

}  // namespace
