#include "platform/healthkit/SlotSummaries.h"

#include "platform/foundation/Log.h"
#include "platform/healthkit/ObjectType.h"
#include "platform/healthkit/StoredSample.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <unordered_set>

namespace hk::detail {

namespace {

// total is NULL while a summary is stale. Sums are forced to REAL so that SQLite never adds two
// whole values as integers, which the readers would not do. The column is called slot whatever the
// span, so both tables are read and written by the same statements. @T is the table, @W the
// width of a span in seconds.
constexpr const char* kSummarySchemaPattern = R"sql(
CREATE TABLE IF NOT EXISTS @T(
  type TEXT NOT NULL,
  slot INTEGER NOT NULL,
  source_id INTEGER NOT NULL,
  n INTEGER NOT NULL,
  total REAL,
  minimum REAL,
  maximum REAL,
  last_end REAL,
  recent_value REAL,
  recent_start REAL,
  recent_end REAL,
  recent_anchor INTEGER,
  last_anchor INTEGER NOT NULL,
  PRIMARY KEY(type, slot, source_id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS @T_stale ON @T(type, slot) WHERE total IS NULL;
CREATE TRIGGER IF NOT EXISTS @T_after_insert AFTER INSERT ON samples BEGIN
  INSERT INTO @T(type, slot, source_id, n, total, minimum, maximum, last_end, recent_value, recent_start,
                           recent_end, recent_anchor, last_anchor)
  SELECT NEW.type, @SPAN(NEW), NEW.source_id, 1, CAST(NEW.value AS REAL), NEW.value,
         NEW.value, NEW.end, NEW.value, NEW.start, NEW.end, NEW.anchor, NEW.anchor
  WHERE 1
  ON CONFLICT(type, slot, source_id) DO UPDATE SET
    n = n + 1,
    total = CASE WHEN excluded.last_anchor > last_anchor THEN CAST(total AS REAL) + excluded.total END,
    minimum = min(minimum, excluded.minimum),
    maximum = max(maximum, excluded.maximum),
    last_end = max(last_end, excluded.last_end),
    recent_value = CASE WHEN (excluded.recent_end, excluded.recent_start, excluded.recent_anchor)
                             > (recent_end, recent_start, recent_anchor)
                        THEN excluded.recent_value ELSE recent_value END,
    recent_start = CASE WHEN (excluded.recent_end, excluded.recent_start, excluded.recent_anchor)
                             > (recent_end, recent_start, recent_anchor)
                        THEN excluded.recent_start ELSE recent_start END,
    recent_anchor = CASE WHEN (excluded.recent_end, excluded.recent_start, excluded.recent_anchor)
                              > (recent_end, recent_start, recent_anchor)
                         THEN excluded.recent_anchor ELSE recent_anchor END,
    recent_end = max(recent_end, excluded.recent_end),
    last_anchor = max(last_anchor, excluded.last_anchor);
END;
CREATE TRIGGER IF NOT EXISTS @T_after_delete AFTER DELETE ON samples BEGIN
  UPDATE @T SET total = NULL
   WHERE type = OLD.type AND slot = @SPAN(OLD) AND source_id = OLD.source_id;
END;
CREATE TRIGGER IF NOT EXISTS @T_after_update AFTER UPDATE OF type, start, end, value, source_id, anchor
ON samples BEGIN
  UPDATE @T SET total = NULL
   WHERE type = OLD.type AND slot = @SPAN(OLD) AND source_id = OLD.source_id;
  INSERT INTO @T(type, slot, source_id, n, total, last_end, last_anchor)
  SELECT NEW.type, @SPAN(NEW), NEW.source_id, 1, NULL, NEW.end, NEW.anchor
  WHERE 1
  ON CONFLICT(type, slot, source_id) DO UPDATE SET total = NULL;
END;
)sql";

void summaryReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The span of a start date in SQL: the truncated quotient, moved down one where the quotient was
// rounded up to the next whole number or truncated towards zero below it (spanOf does the same).
std::string summarySchema(const std::string& table, const std::string& width) {
  std::string text = kSummarySchemaPattern;
  for (const char* row : {"NEW", "OLD"}) {
    const std::string start = std::string(row) + ".start";
    summaryReplaceAll(text, std::string("@SPAN(") + row + ")",
                      "(CAST(" + start + " / " + width + " AS INTEGER) - (" + start + " < CAST(" + start + " / " +
                          width + " AS INTEGER) * " + width + "))");
  }
  summaryReplaceAll(text, "@T", table);
  return text;
}

}  // namespace

const std::string kSlotSummarySchema = summarySchema("sample_slots", "900");
const std::string kHourSummarySchema = summarySchema("sample_hours", "3600");

long long spanOf(double t, double width) {
  long long f = static_cast<long long>(t / width);
  if (t < static_cast<double>(f) * width) --f;
  return f;
}

void foldSlotRows(std::vector<SlotRow>& rows, std::vector<SlotPart>& parts) {
  std::sort(rows.begin(), rows.end(),
            [](const SlotRow& a, const SlotRow& b) { return std::tie(a.source, a.anchor) < std::tie(b.source, b.anchor); });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SlotRow& r = rows[i];
    if (i == 0 || r.source != rows[i - 1].source) {
      parts.push_back(SlotPart{r.source, 1, r.value, r.value, r.value, r.end, r.value, r.start, r.end, r.anchor, r.anchor});
      continue;
    }
    SlotPart& p = parts.back();
    ++p.count;
    p.sum += r.value;
    p.minimum = std::min(p.minimum, r.value);
    p.maximum = std::max(p.maximum, r.value);
    p.lastEnd = std::max(p.lastEnd, r.end);
    if (std::tie(r.end, r.start, r.anchor) > std::tie(p.recentEnd, p.recentStart, p.recentAnchor)) {
      p.recentValue = r.value;
      p.recentStart = r.start;
      p.recentEnd = r.end;
      p.recentAnchor = r.anchor;
    }
    p.lastAnchor = r.anchor;
  }
}

namespace {

// The summary tables, finest first.
struct SummaryLevel {
  const char* table;
  const std::string* schema;
  double width;
};
const SummaryLevel kSummaryLevels[] = {{"sample_slots", &kSlotSummarySchema, kSlotSeconds},
                                       {"sample_hours", &kHourSummarySchema, kHourSeconds}};

std::string summaryInsert(const SummaryLevel& level) {
  return std::string("INSERT INTO ") + level.table +
         "(type, slot, source_id, n, total, minimum, maximum, last_end, recent_value, recent_start, recent_end, "
         "recent_anchor, last_anchor) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)";
}

SlotRow slotRowFrom(Statement& st, int first) {
  return SlotRow{st.real(first), st.real(first + 1), st.real(first + 2), st.integer(first + 3), st.integer(first + 4)};
}

// The rows of one span about to be summarised: those a reader reads, and the sources of any it
// would skip (a summary never stands for a row that cannot be read: its span stays stale, so
// readers read the rows and name the one they skip).
struct SpanRows {
  std::vector<SlotRow> rows;
  std::vector<long long> unreadableSources;
  bool empty() const { return rows.empty() && unreadableSources.empty(); }
  void clear() {
    rows.clear();
    unreadableSources.clear();
  }
};

// Adds the row at `first` (start, end, value, source_id, anchor) of type `identifier`.
void addSpanRow(SpanRows& span, Statement& st, int first, const std::string& identifier,
                const std::unordered_set<long long>& sources) {
  const ObjectType* type = ObjectType::typeForIdentifier(identifier);
  const std::optional<long long> source = storedSourceId(st, first + 3);
  bool sound = source && sources.contains(*source);
  if (sound && type) sound = !statisticsRowFault(*type, st, first, first + 1, first + 2);
  if (sound && !type)  // a type this device does not offer: its numbers at least
    sound = st.isNumber(first) && st.isNumber(first + 1) && st.isNumber(first + 2) && withinStoreRange(st.real(first)) &&
            withinStoreRange(st.real(first + 1)) && std::isfinite(st.real(first + 2));
  if (sound) span.rows.push_back(slotRowFrom(st, first));
  else span.unreadableSources.push_back(st.integer(first + 3));
}

ns::Result<std::unordered_set<long long>> sourceIds(Database& db) {
  auto st = db.prepare("SELECT id FROM sources");
  if (!st) return st.error();
  std::unordered_set<long long> out;
  while (st->step()) out.insert(st->integer(0));
  if (st->error()) return *st->error();
  return out;
}

ns::Status writeParts(Statement& insert, const std::string& type, long long slot, SpanRows& span) {
  std::vector<SlotPart> parts;
  foldSlotRows(span.rows, parts);
  const bool stale = !span.unreadableSources.empty();
  for (long long source : span.unreadableSources) {
    const bool known = std::any_of(parts.begin(), parts.end(), [&](const SlotPart& p) { return p.source == source; });
    if (!known) parts.push_back(SlotPart{source, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }
  for (const SlotPart& p : parts) {
    insert.reset();
    insert.bind(1, type)
        .bind(2, slot)
        .bind(3, p.source)
        .bind(4, stale ? 0LL : p.count)
        .bind(5, stale ? SqlValue() : SqlValue(p.sum))
        .bind(6, p.minimum)
        .bind(7, p.maximum)
        .bind(8, p.lastEnd)
        .bind(9, p.recentValue)
        .bind(10, p.recentStart)
        .bind(11, p.recentEnd)
        .bind(12, p.recentAnchor)
        .bind(13, p.lastAnchor);
    if (auto s = insert.run(); !s) return s;
  }
  return ns::Status::success();
}

ns::Result<bool> hasSummaryTable(Database& db, const SummaryLevel& level) {
  auto st = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  if (!st) return st.error();
  st->bind(1, std::string(level.table));
  bool found = st->step();
  if (st->error()) return *st->error();
  return found;
}

// Every row of the store, type by type in start order, summarised span by span.
ns::Status summariseAll(Database& db, const SummaryLevel& level) {
  auto insert = db.prepare(summaryInsert(level));
  if (!insert) return insert.error();
  auto st = db.prepare("SELECT type, start, end, value, source_id, anchor FROM samples ORDER BY type, start");
  if (!st) return st.error();
  auto sources = sourceIds(db);
  if (!sources) return sources.error();
  std::string type;
  long long slot = 0;
  SpanRows rows;
  while (st->step()) {
    // A start that is no instant of the store is in no span a reader reads.
    if (!st->isNumber(1) || !withinStoreRange(st->real(1))) continue;
    long long s = spanOf(st->real(1), level.width);
    std::string t = st->text(0);
    if (!rows.empty() && (s != slot || t != type)) {
      if (auto w = writeParts(*insert, type, slot, rows); !w) return w;
      rows.clear();
    }
    type = std::move(t);
    slot = s;
    addSpanRow(rows, *st, 1, type, *sources);
  }
  if (st->error()) return *st->error();
  if (!rows.empty()) return writeParts(*insert, type, slot, rows);
  return ns::Status::success();
}

ns::Result<std::vector<std::pair<std::string, long long>>> staleSlots(Database& db, const SummaryLevel& level) {
  // A span kept unsummarised for a row no reader reads (n = 0) is left as it is until a write
  // touches it again: opening the store then writes nothing.
  auto st = db.prepare(std::string("SELECT DISTINCT type, slot FROM ") + level.table + " WHERE total IS NULL AND n > 0");
  if (!st) return st.error();
  std::vector<std::pair<std::string, long long>> out;
  while (st->step()) out.emplace_back(st->text(0), st->integer(1));
  if (st->error()) return *st->error();
  return out;
}

ns::Status summariseStale(Database& db, const SummaryLevel& level,
                          const std::vector<std::pair<std::string, long long>>& slots) {
  auto insert = db.prepare(summaryInsert(level));
  if (!insert) return insert.error();
  auto drop = db.prepare(std::string("DELETE FROM ") + level.table + " WHERE type = ? AND slot = ?");
  if (!drop) return drop.error();
  auto read = db.prepare("SELECT start, end, value, source_id, anchor FROM samples WHERE type = ? AND start >= ? AND start < ?");
  if (!read) return read.error();
  auto sources = sourceIds(db);
  if (!sources) return sources.error();
  SpanRows rows;
  for (const auto& [type, slot] : slots) {
    drop->reset();
    if (auto s = drop->bind(1, type).bind(2, slot).run(); !s) return s;
    read->reset();
    read->bind(1, type)
        .bind(2, static_cast<double>(slot) * level.width)
        .bind(3, static_cast<double>(slot + 1) * level.width);
    rows.clear();
    while (read->step()) addSpanRow(rows, *read, 0, type, *sources);
    if (read->error()) return *read->error();
    if (auto s = writeParts(*insert, type, slot, rows); !s) return s;
  }
  return ns::Status::success();
}

ns::Status prepareInTransaction(Database& db) {
  for (const SummaryLevel& level : kSummaryLevels) {
    auto present = hasSummaryTable(db, level);
    if (!present) return present.error();
    if (!*present) {
      if (auto s = db.exec(*level.schema); !s) return s;
      if (auto s = summariseAll(db, level); !s) return s;
      continue;
    }
    auto stale = staleSlots(db, level);
    if (!stale) return stale.error();
    if (auto s = summariseStale(db, level, *stale); !s) return s;
  }
  return ns::Status::success();
}

// Whether every summary table is there and none is stale.
ns::Result<bool> summariesWhole(Database& db) {
  for (const SummaryLevel& level : kSummaryLevels) {
    auto present = hasSummaryTable(db, level);
    if (!present) return present.error();
    if (!*present) return false;
    auto stale = staleSlots(db, level);
    if (!stale) return stale.error();
    if (!stale->empty()) return false;
  }
  return true;
}

}  // namespace

ns::Status prepareSlotSummaries(Database& db) {
  // Most opens find the summaries whole: that is checked without taking the write lock.
  auto whole = summariesWhole(db);
  if (!whole) return whole.error();
  if (*whole) return ns::Status::success();
  if (auto s = db.begin(true); !s) return s;
  if (auto s = prepareInTransaction(db); !s) {
    db.rollback();
    return s;
  }
  return db.commit();
}

}  // namespace hk::detail
