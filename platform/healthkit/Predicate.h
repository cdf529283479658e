#pragma once

#include "platform/foundation/Clock.h"
#include "platform/healthkit/Objects.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace hk {

// Options of the date-range predicate.
enum QueryOptions : unsigned {
  queryOptionNone = 0,
  queryOptionStrictStartDate = 1,
  queryOptionStrictEndDate = 2,
};

enum class DateKey { startDate, endDate };
enum class Comparison { less, lessOrEqual, greater, greaterOrEqual };

// Which records a query matches. Built from the factories below and combined with
// andPredicateWithSubpredicates; the store turns it into a parameterised SQL condition.
//
// Date ranges (either end may be open):
//   no option:      the sample overlaps [start, end): it starts before end and ends after start
//                   (an instantaneous sample counts when start <= it < end);
//   strict start:   start <= startDate < end;
//   strict end:     start < endDate <= end;
//   both:           startDate >= start and endDate <= end.
class Predicate {
 public:
  static Predicate predicateForSamplesWithStartDate(std::optional<ns::Date> start, std::optional<ns::Date> end,
                                                    unsigned options);
  static Predicate predicateForSamplesWithDateKey(DateKey key, Comparison comparison, ns::Date date);
  static Predicate predicateForObjectWithUUID(const std::string& uuid);
  static Predicate predicateForObjectsWithUUIDs(std::vector<std::string> uuids);
  // Samples whose metadata does not say HKWasUserEntered = true ("metadata.%K != YES").
  static Predicate predicateForObjectsNotUserEntered();
  static Predicate predicateForObjectsFromWorkout(const std::string& workoutUUID);
  static Predicate predicateForObjectsFromSource(const Source& source);
  // Activity summaries of the days from start to end, both included.
  static Predicate predicateForActivitySummariesBetweenStartDateComponents(const DayComponents& start,
                                                                            const DayComponents& end);
  static Predicate andPredicateWithSubpredicates(std::vector<Predicate> parts);

  // A condition over the store's samples table (columns start, end, uuid, user_entered, parent,
  // source_id) or, for activity summaries, over the day column; values go into binds.
  using Bind = std::variant<double, std::string, long long>;
  void appendSql(std::string& sql, std::vector<Bind>& binds) const;

  // The limits of a predicate made only of date comparisons joined by AND, at most one of each
  // kind below; nullopt for any other predicate.
  struct DateLimits {
    std::optional<double> startFrom;  // startDate >= (or > when startFromStrict)
    bool startFromStrict = false;
    std::optional<double> startBefore;  // startDate < (or <= when startBeforeInclusive)
    bool startBeforeInclusive = false;
    std::optional<double> endUntil;     // endDate <= (or < when endUntilStrict)
    bool endUntilStrict = false;
  };
  std::optional<DateLimits> dateLimits() const;

  struct Node;

 private:
  bool addDateLimits(DateLimits& limits) const;
  explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// The day key activity summaries are stored under: "YYYY-MM-DD" of era 1.
std::string dayKey(const DayComponents& day);

}  // namespace hk
