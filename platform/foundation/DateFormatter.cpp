#include "platform/foundation/DateFormatter.h"

#include "platform/foundation/IcuSupport.h"

#include <unicode/smpdtfmt.h>

#include <cmath>

namespace ns {

// The ICU formatter last built, with the settings it was built for.
struct DateFormatter::Cache {
  std::string key;
  std::unique_ptr<icu::SimpleDateFormat> format;
};

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What the parser needs to know about a pattern beyond what ICU checks.
struct PatternShape {
  bool valid = true;          // only known letters, no quote left open
  bool spaceAtStart = false;  // the pattern itself begins or ends with white space
  bool spaceAtEnd = false;
  bool roomForSpace = false;  // white space in the pattern, or a field whose names may hold spaces
};

// A field that always formats as digits (or an offset), never as a name.
bool numericField(char letter, int count) {
  static constexpr std::string_view kAlwaysNumeric = "yYuUrdDFgHhKkmsSAwWZXx";
  if (kAlwaysNumeric.find(letter) != std::string_view::npos) return true;
  return (letter == 'M' || letter == 'L' || letter == 'e' || letter == 'c' || letter == 'Q' || letter == 'q') &&
         count <= 2;
}

PatternShape shapeOf(std::string_view pattern) {
  static constexpr std::string_view kPatternLetters = "GyYuUrQqMLlwWdDFgEecahHKkmsSAzZOvVXxbB";
  PatternShape shape;
  shape.spaceAtStart = !pattern.empty() && isSpace(pattern.front());
  shape.spaceAtEnd = !pattern.empty() && isSpace(pattern.back());
  bool quoted = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\'') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        ++i;  // '' is a literal quote, inside or outside quotes
        continue;
      }
      quoted = !quoted;
      continue;
    }
    if (isSpace(c)) shape.roomForSpace = true;
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (quoted || !letter) continue;
    // ICU passes over letters it does not know; we refuse them.
    if (kPatternLetters.find(c) == std::string_view::npos) shape.valid = false;
    int count = 1;
    while (i + 1 < pattern.size() && pattern[i + 1] == c) {
      ++count;
      ++i;
    }
    if (!numericField(c, count)) shape.roomForSpace = true;
  }
  if (quoted) shape.valid = false;
  return shape;
}

// ICU skips white space before any field even when not lenient; strict parsing refuses white
// space that the pattern cannot account for.
bool unexpectedSpace(const PatternShape& shape, std::string_view text) {
  if (!text.empty() && isSpace(text.front()) && !shape.spaceAtStart) return true;
  if (!text.empty() && isSpace(text.back()) && !shape.spaceAtEnd) return true;
  if (shape.roomForSpace) return false;
  for (char c : text) {
    if (isSpace(c)) return true;
  }
  return false;
}

std::unique_ptr<icu::SimpleDateFormat> build(const std::string& pattern, const Locale& locale, const Calendar& calendar) {
  if (!shapeOf(pattern).valid) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(icu_support::fromUtf8(pattern),
                                                         icu_support::icuLocale(locale), status);
  if (U_FAILURE(status)) return nullptr;
  std::unique_ptr<icu::Calendar> cal = icu_support::makeCalendar(calendar);
  format->adoptCalendar(cal.release());
  format->setLenient(false);
  // Strict: no skipped whitespace, no numbers in place of names, no partial literals, no fallback
  // patterns.
  format->setBooleanAttribute(UDAT_PARSE_ALLOW_WHITESPACE, false, status);
  format->setBooleanAttribute(UDAT_PARSE_ALLOW_NUMERIC, false, status);
  format->setBooleanAttribute(UDAT_PARSE_PARTIAL_LITERAL_MATCH, false, status);
  format->setBooleanAttribute(UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH, false, status);
  if (U_FAILURE(status)) return nullptr;
  return format;
}

}  // namespace

DateFormatter::Cache& DateFormatter::prepare() const {
  std::optional<icu_support::DeviceCurrent> device;
  auto fromDevice = [&]() -> const icu_support::DeviceCurrent& {
    if (!device) device = icu_support::deviceCurrent();
    return *device;
  };
  Locale loc = locale_ ? *locale_ : fromDevice().locale;
  TimeZone zone = timeZone_ ? *timeZone_ : fromDevice().timeZone;
  // A locale given without a calendar brings its own; otherwise the device's calendar.
  std::string calendarKey =
      calendar_ ? "set:" + calendar_->identifier() + ':' + calendar_->locale().identifier() + ':' +
                      std::to_string(calendar_->firstWeekday()) + ':' +
                      std::to_string(calendar_->minimumDaysInFirstWeek())
      : locale_ ? std::string("locale")
                : "device:" + fromDevice().calendarIdentifier;
  std::string key = dateFormat_ + '\x1f' + loc.identifier() + '\x1f' + calendarKey + '\x1f' + zone.identifier();
  if (cache_ && cache_->key == key) return *cache_;

  std::optional<Calendar> cal = calendar_;
  if (!cal) cal = Calendar::named(locale_ ? loc.calendarIdentifier() : fromDevice().calendarIdentifier);
  if (!cal) cal = Calendar::named("gregorian");
  cal->setTimeZone(zone);
  cache_ = std::make_unique<Cache>(Cache{std::move(key), build(dateFormat_, loc, *cal)});
  return *cache_;
}

DateFormatter::DateFormatter() = default;
DateFormatter::~DateFormatter() = default;

DateFormatter::DateFormatter(const DateFormatter& other) {
  std::lock_guard lock(other.mutex_);
  dateFormat_ = other.dateFormat_;
  locale_ = other.locale_;
  timeZone_ = other.timeZone_;
  calendar_ = other.calendar_;
}

std::string DateFormatter::dateFormat() const {
  std::lock_guard lock(mutex_);
  return dateFormat_;
}

std::optional<Locale> DateFormatter::locale() const {
  std::lock_guard lock(mutex_);
  return locale_;
}

std::optional<TimeZone> DateFormatter::timeZone() const {
  std::lock_guard lock(mutex_);
  return timeZone_;
}

std::optional<Calendar> DateFormatter::calendar() const {
  std::lock_guard lock(mutex_);
  return calendar_;
}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  dateFormat_ = other.dateFormat_;
  locale_ = other.locale_;
  timeZone_ = other.timeZone_;
  calendar_ = other.calendar_;
  cache_.reset();
  return *this;
}

void DateFormatter::setDateFormat(std::string pattern) {
  std::lock_guard lock(mutex_);
  dateFormat_ = std::move(pattern);
}

void DateFormatter::setLocale(std::optional<Locale> locale) {
  std::lock_guard lock(mutex_);
  locale_ = std::move(locale);
}

void DateFormatter::setTimeZone(std::optional<TimeZone> zone) {
  std::lock_guard lock(mutex_);
  timeZone_ = std::move(zone);
}

void DateFormatter::setCalendar(std::optional<Calendar> calendar) {
  std::lock_guard lock(mutex_);
  calendar_ = std::move(calendar);
}

std::optional<std::string> DateFormatter::stringFromDate(Date date) const {
  std::optional<double> ms = icu_support::toIcuMillis(date);
  if (!ms) return std::nullopt;
  std::lock_guard lock(mutex_);
  Cache& cache = prepare();
  if (!cache.format) return std::nullopt;
  icu::UnicodeString text;
  icu::FieldPosition position;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(cache.format->getCalendar()->clone());
  cal->setTime(*ms, status);
  if (U_FAILURE(status)) return std::nullopt;
  cache.format->format(*cal, text, position);
  // ICU reports a bad pattern letter only by leaving the text bogus or empty.
  if (text.isBogus()) return std::nullopt;
  return icu_support::toUtf8(text);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  std::lock_guard lock(mutex_);
  Cache& cache = prepare();
  if (!cache.format || unexpectedSpace(shapeOf(dateFormat_), text)) return std::nullopt;
  icu::UnicodeString input = icu_support::fromUtf8(text);
  std::unique_ptr<icu::Calendar> cal(cache.format->getCalendar()->clone());
  cal->clear();
  icu::ParsePosition position(0);
  cache.format->parse(input, *cal, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  double ms = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return icu_support::fromIcuMillis(ms);
}

}  // namespace ns
