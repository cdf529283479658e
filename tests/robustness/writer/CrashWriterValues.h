#pragma once

// What the crash writer writes for step N, shared with the test that checks it.
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

#include <ctime>
#include <string>

namespace crashwriter {

inline const char* const kSuite = "group.moodmere.shared";

inline std::string prefsKey(long long n) { return "crash." + std::to_string(n); }
// Long enough to span pages, so a torn write would show.
inline std::string prefsValue(long long n) {
  std::string v = "value " + std::to_string(n) + " ";
  while (v.size() < 3000) v += std::to_string(n % 97);
  return v;
}

// The completed day as the app writes it for the widget: "yyyy-MM-dd", day N after 2000-01-01.
inline const char* const kDayKey = "moodmere.day_complete_widget.completed_date";
inline std::string dayText(long long n) {
  std::time_t t = static_cast<std::time_t>(946684800 + n * 86400);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}
inline bool isDayText(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

inline std::string rollingId(long long n) { return "crash-" + std::to_string(n); }
inline ns::Value rollingRecord(long long n) {
  const double anchor = 1767225600000.0 + static_cast<double>(n) * 60000.0;  // 2026-01-01 onwards
  return ns::Value{{"notification", {{"id", rollingId(n)}, {"title", "reminder " + std::to_string(n)}}},
                   {"trigger", {{"type", 0}, {"timestamp", anchor}, {"repeatFrequency", 1}}},
                   {"createdAtMs", anchor}};
}

inline constexpr int kImportSize = 40;
inline double healthImportValue(long long n, int j) { return static_cast<double>(n * 1000 + j + 1); }
inline std::string healthDateText(long long secondsSince1970) {
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return text;
}
// One import of kImportSize step samples: all of them stored, or none.
inline ns::Value healthImport(long long n) {
  ns::Value samples = ns::Value::array();
  for (int j = 0; j < kImportSize; ++j) {
    const long long start = 1600000000 + (n * kImportSize + j) * 60;
    samples.push_back({{"type", "HKQuantityTypeIdentifierStepCount"}, {"start", healthDateText(start)},
                       {"end", healthDateText(start + 30)}, {"value", healthImportValue(n, j)}, {"unit", "count"},
                       {"source", {{"name", "Crash"}, {"bundleId", "com.example.crash"}}}});
  }
  return ns::Value{{"samples", std::move(samples)}};
}

inline double healthSaveValue(long long n) { return 5000000.0 + static_cast<double>(n); }
inline ns::Date healthSaveStart(long long n) { return ns::Date::fromSeconds(1700000000.0 + static_cast<double>(n) * 120.0); }

}  // namespace crashwriter
