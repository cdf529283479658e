// Costs of the date work the health bridge and the notification scheduler do per record or per
// occurrence: formatting with the device's time zone, day arithmetic, next-match searches.
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NumberFormatter.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

// The work sits in the initialiser of a static, so it runs once per process however often the
// library calls the benchmark while choosing an iteration count.
void useTemporaryDevice() {
  static const bool done = [] {
    auto dir = std::filesystem::temp_directory_path() / "moodmere-bench-time";
    std::filesystem::create_directories(dir);
    ns::Device::setDirectory(dir);
    (void)ns::DeviceSettings::set("timeZone", "Europe/Berlin");
    return true;
  }();
  (void)done;
}

void FormatHealthDateInDeviceZone(benchmark::State& state) {
  useTemporaryDevice();
  ns::DateFormatter f;
  f.setLocale(ns::Locale::posix());
  f.setDateFormat("yyyy'-'MM'-'dd'T'HH':'mm':'ss.SSSZ");
  double s = 1709625600;
  // The step of 61 seconds changes minute and second together, so no two iterations format the
  // same date. The first is 08:01:01 UTC on 5 March 2024, which is 09:01:01 in Berlin.
  for (auto _ : state) benchmark::DoNotOptimize(f.stringFromDate(ns::Date{s += 61}));
}
BENCHMARK(FormatHealthDateInDeviceZone);

void FormatWithFixedZone(benchmark::State& state) {
  ns::DateFormatter f;
  f.setLocale(ns::Locale::posix());
  f.setTimeZone(ns::TimeZone::named("Europe/Berlin"));
  f.setDateFormat("yyyyMMdd");
  double s = 1709625600;
  for (auto _ : state) benchmark::DoNotOptimize(f.stringFromDate(ns::Date{s += 61}));
}
BENCHMARK(FormatWithFixedZone);

void AddOneDay(benchmark::State& state) {
  ns::Calendar cal = *ns::Calendar::named("gregorian");
  cal.setTimeZone(*ns::TimeZone::named("America/New_York"));
  ns::Date d{1709625600};
  // Each result is the next input, so the chain walks through the calendar and meets New York's
  // clock changes, the first on 10 March 2024.
  for (auto _ : state) d = *cal.dateByAddingUnit(ns::CalendarUnit::day, 1, d);
}
BENCHMARK(AddOneDay);

void NextHourlyMatch(benchmark::State& state) {
  ns::Calendar cal = *ns::Calendar::named("gregorian");
  cal.setTimeZone(*ns::TimeZone::named("America/New_York"));
  ns::DateComponents hourly;
  // Only minute and second are set, so every full hour matches: from 03:00 in New York the chain
  // goes to 04:00, then 05:00.
  hourly.minute = 0;
  hourly.second = 0;
  ns::Date d{1709625600};
  for (auto _ : state) d = *cal.nextDateAfterDate(d, hourly);
}
BENCHMARK(NextHourlyMatch);

void StatisticValueText(benchmark::State& state) {
  ns::NumberFormatter f;
  f.setMaximumFractionDigits(2);
  f.setLocale(ns::Locale::posix());
  double v = 72.455;
  // With two decimals allowed, a value such as 72.465 has to be rounded.
  for (auto _ : state) benchmark::DoNotOptimize(f.stringFromNumber(v += 0.01));
}
BENCHMARK(StatisticValueText);

}  // namespace
