#include "platform/foundation/IcuSupport.h"

#include "platform/foundation/Device.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <utility>
#include <vector>

namespace ns::icu_support {
namespace {

// Far inside ICU's own limits (about 5.8 million years), and far outside any real use.
constexpr double kMaxAbsSeconds = 1e13;

struct CalendarName {
  const char* ours;
  const char* icu;
  bool cyclicYears;  // years numbered within a 60-year cycle, the era counting the cycles
};
// Identifiers the app may name, and the ICU calendar types behind them.
constexpr CalendarName kCalendarNames[] = {
    {"gregorian", "gregorian", false},
    {"iso8601", "iso8601", false},
    {"buddhist", "buddhist", false},
    {"chinese", "chinese", true},
    {"coptic", "coptic", false},
    {"ethiopic-amete-mihret", "ethiopic", false},
    {"ethiopic-amete-alem", "ethiopic-amete-alem", false},
    {"hebrew", "hebrew", false},
    {"indian", "indian", false},
    {"islamic", "islamic", false},
    {"islamic-civil", "islamic-civil", false},
    {"islamic-tbla", "islamic-tbla", false},
    {"islamic-umalqura", "islamic-umalqura", false},
    {"japanese", "japanese", false},
    {"persian", "persian", false},
    {"republic-of-china", "roc", false},
    {"dangi", "dangi", true},
};

}  // namespace

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::optional<double> toIcuMillis(Date date) {
  double s = date.secondsSince1970;
  if (!std::isfinite(s) || std::fabs(s) > kMaxAbsSeconds) return std::nullopt;
  return std::floor(s * 1000.0);
}

double subMillisecond(Date date) {
  double ms = date.secondsSince1970 * 1000.0;
  if (!std::isfinite(ms)) return 0;
  return ms - std::floor(ms);
}

std::optional<Date> fromIcuMillis(double millis, double subMs) {
  double s = (millis + subMs) / 1000.0;
  if (!std::isfinite(s) || std::fabs(s) > kMaxAbsSeconds) return std::nullopt;
  return Date{s};
}

icu::Locale icuLocale(const Locale& locale) { return icu::Locale::createFromName(locale.identifier().c_str()); }

std::optional<std::string> icuCalendarType(std::string_view identifier) {
  for (const auto& row : kCalendarNames) {
    if (identifier == row.ours) return std::string(row.icu);
  }
  return std::nullopt;
}

bool hasCyclicYears(std::string_view identifier) {
  for (const auto& row : kCalendarNames) {
    if (identifier == row.ours) return row.cyclicYears;
  }
  return false;
}

std::vector<std::string> calendarIdentifiers() {
  std::vector<std::string> out;
  for (const auto& row : kCalendarNames) out.emplace_back(row.ours);
  return out;
}

std::string calendarIdentifierForIcuType(std::string_view type) {
  for (const auto& row : kCalendarNames) {
    if (type == row.icu) return row.ours;
  }
  return "gregorian";
}

std::unique_ptr<icu::Calendar> makeCalendar(const Calendar& calendar) {
  return std::unique_ptr<icu::Calendar>(calendar.state().prototype->clone());
}

namespace {

DeviceCurrent readDeviceCurrent() {
  Value settings = DeviceSettings::all();
  auto text = [&](const char* key) -> std::string {
    auto it = settings.find(key);
    return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::optional<TimeZone> zone = TimeZone::named(text("timeZone"));
  std::optional<Locale> locale = Locale::named(text("locale"));
  std::string calendar = text("calendar");
  if (!icuCalendarType(calendar)) calendar = "gregorian";
  return DeviceCurrent{zone ? *zone : TimeZone::utc(), locale ? *locale : *Locale::named("en_US"), calendar};
}

// The settings file's bytes, or nothing when there is none. The file is replaced whole (written
// aside, then renamed), so a read sees one version or the other, never a mix.
std::optional<std::string> settingsText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Snapshot {
  std::filesystem::path path;
  std::optional<std::string> text;
  DeviceCurrent current;
};

}  // namespace

DeviceCurrent deviceCurrent() {
  // Asked for on every date formatted; parsing the settings and looking up the zone each time
  // would cost more than the formatting, so the result serves while the file's bytes are the same.
  static std::mutex mutex;
  static std::optional<Snapshot> snapshot;
  std::filesystem::path path = Device::directory() / "settings.json";
  std::optional<std::string> before = settingsText(path);
  {
    std::lock_guard lock(mutex);
    if (snapshot && snapshot->path == path && snapshot->text == before) return snapshot->current;
  }
  DeviceCurrent current = readDeviceCurrent();
  // Kept only when the file did not change while it was read.
  if (settingsText(path) == before) {
    std::lock_guard lock(mutex);
    snapshot = Snapshot{path, std::move(before), current};
  }
  return current;
}

}  // namespace ns::icu_support
