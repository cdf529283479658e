/*
 * Builds conditions as trees of nodes and reads them back in two ways. The factories fill in a
 * node and wrap it in a Predicate that holds it as shared const data, so copies can share a tree
 * that no longer changes. appendSql walks a tree and writes SQL text with one placeholder per
 * value, pushing the values in the same order. dateLimits walks the same tree but collects plain
 * bounds, and gives up as soon as a node cannot be expressed as one.
 */
#include "platform/healthkit/Predicate.h"

#include <cstdio>

namespace hk {

// One node serves every kind, and kind decides which fields count: key, comparison and date for
// dateCompare, texts for the kinds that bind strings, parts for andAll and anyOf. The other fields
// keep their defaults and are not read.
struct Predicate::Node {
  enum class Kind { all, dateCompare, uuids, notUserEntered, workout, source, summaryDays, andAll, anyOf } kind = Kind::all;
  DateKey key = DateKey::startDate;
  Comparison comparison = Comparison::less;
  double date = 0;
  std::vector<std::string> texts;
  std::vector<Predicate> parts;
};

namespace {

std::shared_ptr<Predicate::Node> node(Predicate::Node::Kind kind) {
  auto n = std::make_shared<Predicate::Node>();
  n->kind = kind;
  return n;
}

const char* op(Comparison c) {
  switch (c) {
    case Comparison::less: return " < ?";
    case Comparison::lessOrEqual: return " <= ?";
    case Comparison::greater: return " > ?";
    case Comparison::greaterOrEqual: return " >= ?";
  }
  // Reached only by a value outside the four enumerators, since each of those returns above.
  return " = ?";
}

}  // namespace

Predicate Predicate::predicateForSamplesWithDateKey(DateKey key, Comparison comparison, ns::Date date) {
  auto n = node(Node::Kind::dateCompare);
  n->key = key;
  n->comparison = comparison;
  n->date = date.secondsSince1970;
  return Predicate(n);
}

// With start 100, end 200 and no option, a sample from 50 to 150 matches because it starts before
// 200 and ends after 100. One from 50 to 100 only touches the start and is left out, while an
// instant at 100 is let in by the second half of the OR.
Predicate Predicate::predicateForSamplesWithStartDate(std::optional<ns::Date> start, std::optional<ns::Date> end,
                                                      unsigned options) {
  bool strictStart = (options & queryOptionStrictStartDate) != 0;
  bool strictEnd = (options & queryOptionStrictEndDate) != 0;
  std::vector<Predicate> parts;
  auto cmp = [&](DateKey k, Comparison c, ns::Date d) { parts.push_back(predicateForSamplesWithDateKey(k, c, d)); };
  if (strictStart && strictEnd) {
    if (start) cmp(DateKey::startDate, Comparison::greaterOrEqual, *start);
    if (end) cmp(DateKey::endDate, Comparison::lessOrEqual, *end);
  } else if (strictStart) {
    if (start) cmp(DateKey::startDate, Comparison::greaterOrEqual, *start);
    if (end) cmp(DateKey::startDate, Comparison::less, *end);
  } else if (strictEnd) {
    // The start is exclusive here, so a sample that ends exactly at one range's end is not counted
    // again by the range that begins there.
    if (start) cmp(DateKey::endDate, Comparison::greater, *start);
    if (end) cmp(DateKey::endDate, Comparison::lessOrEqual, *end);
  } else {
    if (end) cmp(DateKey::startDate, Comparison::less, *end);
    if (start) {
      // Overlap: ends after the start, or is an instant at or after it.
      auto n = node(Node::Kind::dateCompare);
      n->key = DateKey::endDate;
      n->comparison = Comparison::greater;
      n->date = start->secondsSince1970;
      auto instant = node(Node::Kind::dateCompare);
      instant->key = DateKey::startDate;
      instant->comparison = Comparison::greaterOrEqual;
      instant->date = start->secondsSince1970;
      auto either = node(Node::Kind::anyOf);
      either->parts = {Predicate(n), Predicate(instant)};
      parts.push_back(Predicate(either));
    }
  }
  // With neither date given the list is empty, and the result matches everything.
  return andPredicateWithSubpredicates(std::move(parts));
}

Predicate Predicate::predicateForObjectWithUUID(const std::string& uuid) { return predicateForObjectsWithUUIDs({uuid}); }

Predicate Predicate::predicateForObjectsWithUUIDs(std::vector<std::string> uuids) {
  auto n = node(Node::Kind::uuids);
  n->texts = std::move(uuids);
  return Predicate(n);
}

Predicate Predicate::predicateForObjectsNotUserEntered() { return Predicate(node(Node::Kind::notUserEntered)); }

Predicate Predicate::predicateForObjectsFromWorkout(const std::string& workoutUUID) {
  auto n = node(Node::Kind::workout);
  n->texts = {workoutUUID};
  return Predicate(n);
}

Predicate Predicate::predicateForObjectsFromSource(const Source& source) {
  auto n = node(Node::Kind::source);
  // appendSql binds these by position, name first and bundle identifier second, so the order must
  // stay in step with its placeholders.
  n->texts = {source.name, source.bundleIdentifier};
  return Predicate(n);
}

Predicate Predicate::predicateForActivitySummariesBetweenStartDateComponents(const DayComponents& start,
                                                                              const DayComponents& end) {
  auto n = node(Node::Kind::summaryDays);
  // Day keys are compared as text. Zero padding makes that agree with the calendar for four-digit
  // years: "2024-09-30" sorts before "2024-10-01".
  n->texts = {dayKey(start), dayKey(end)};
  return Predicate(n);
}

Predicate Predicate::andPredicateWithSubpredicates(std::vector<Predicate> parts) {
  auto n = node(Node::Kind::andAll);
  n->parts = std::move(parts);
  return Predicate(n);
}

// Text and values are appended, never replaced, so a caller may already have placeholders of its
// own as long as their values come first. The surrounding statement must define the alias used: s
// for samples, a for activity summaries.
void Predicate::appendSql(std::string& sql, std::vector<Bind>& binds) const {
  const Node& n = *node_;
  switch (n.kind) {
    case Node::Kind::all:
      sql += "1";
      return;
    case Node::Kind::dateCompare:
      sql += n.key == DateKey::startDate ? "s.start" : "s.end";
      sql += op(n.comparison);
      binds.emplace_back(n.date);
      return;
    case Node::Kind::uuids:
      sql += "s.uuid IN (";
      for (std::size_t i = 0; i < n.texts.size(); ++i) {
        sql += i ? ", ?" : "?";
        binds.emplace_back(n.texts[i]);
      }
      sql += ")";
      return;
    case Node::Kind::notUserEntered:
      sql += "s.user_entered = 0";
      return;
    case Node::Kind::workout:
      sql += "s.parent = ?";
      binds.emplace_back(n.texts[0]);
      return;
    case Node::Kind::source:
      sql += "s.source_id IN (SELECT id FROM sources WHERE name = ? AND bundle_id = ?)";
      binds.emplace_back(n.texts[0]);
      binds.emplace_back(n.texts[1]);
      return;
    case Node::Kind::summaryDays:
      sql += "a.day >= ? AND a.day <= ?";
      binds.emplace_back(n.texts[0]);
      binds.emplace_back(n.texts[1]);
      return;
    case Node::Kind::andAll:
    case Node::Kind::anyOf: {
      // An empty group would otherwise come out as "()", which is not a valid condition.
      if (n.parts.empty()) {
        sql += "1";
        return;
      }
      const char* joiner = n.kind == Node::Kind::anyOf ? " OR " : " AND ";
      // The parentheses keep an OR group whole inside an AND: without them, x AND (y OR z) would
      // be read as (x AND y) OR z.
      sql += "(";
      for (std::size_t i = 0; i < n.parts.size(); ++i) {
        if (i) sql += joiner;
        n.parts[i].appendSql(sql, binds);
      }
      sql += ")";
      return;
    }
  }
}

namespace {

// Records one comparison, or returns false when it has no place in the limits: a second bound of
// the same kind, even a looser one, or a lower bound on the end date. The strictness flag is
// written before the slot is checked, which does no harm because false makes dateLimits discard
// the whole struct.
bool addDateLimit(const Predicate::Node& n, Predicate::DateLimits& limits) {
  auto setOnce = [](std::optional<double>& slot, double value) {
    if (slot) return false;
    slot = value;
    return true;
  };
  if (n.key == DateKey::startDate) {
    switch (n.comparison) {
      case Comparison::greater:
      case Comparison::greaterOrEqual:
        limits.startFromStrict = n.comparison == Comparison::greater;
        return setOnce(limits.startFrom, n.date);
      case Comparison::less:
      case Comparison::lessOrEqual:
        limits.startBeforeInclusive = n.comparison == Comparison::lessOrEqual;
        return setOnce(limits.startBefore, n.date);
    }
    return false;
  }
  if (n.comparison == Comparison::less || n.comparison == Comparison::lessOrEqual) {
    limits.endUntilStrict = n.comparison == Comparison::less;
    return setOnce(limits.endUntil, n.date);
  }
  return false;
}

}  // namespace

bool Predicate::addDateLimits(DateLimits& limits) const {
  switch (node_->kind) {
    case Node::Kind::all:
      return true;
    case Node::Kind::dateCompare:
      return addDateLimit(*node_, limits);
    case Node::Kind::andAll:
      // Nested AND groups write into the same limits, so the one-bound-per-kind rule holds across
      // the whole tree.
      for (const auto& part : node_->parts)
        if (!part.addDateLimits(limits)) return false;
      return true;
    // An OR cannot be flattened into bounds, so a no-option range with a start ends here, while
    // one with only an end still yields startBefore.
    default:
      return false;
  }
}

std::optional<Predicate::DateLimits> Predicate::dateLimits() const {
  DateLimits limits;
  if (!addDateLimits(limits)) return std::nullopt;
  return limits;
}

std::string dayKey(const DayComponents& day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", day.year, day.month, day.day);
  return buf;
}

}  // namespace hk
