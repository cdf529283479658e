#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/healthkit/Database.h"
#include "platform/healthkit/HealthStore.h"
#include "platform/healthkit/Objects.h"
#include "platform/healthkit/Predicate.h"
#include "platform/healthkit/TestHooks.h"

#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hk {

namespace detail {

// Columns every sample read selects, in this order, from "samples s" joined with kSampleSources
// (a row whose source is gone reads NULL there, and is no record).
inline constexpr const char* kSampleColumns =
    "s.anchor, s.uuid, s.type, s.start, s.end, s.value, src.name, src.bundle_id, s.version, s.device, "
    "s.user_entered, s.parent, s.metadata, s.payload, s.series";
inline constexpr const char* kSampleSources = " LEFT JOIN sources src ON src.id = s.source_id";

// The part of the store that does the work, shared by the HealthStore objects that open the same
// device and by the queries in flight. Everything that touches the database runs on workQueue;
// handlers are called on callbackQueue (or, when a test asks, in a shuffled order).
class StoreCore : public std::enable_shared_from_this<StoreCore> {
 public:
  static std::shared_ptr<StoreCore> forCurrentDevice();

  explicit StoreCore(std::filesystem::path path);
  const dispatch::QueuePtr& workQueue() const { return workQueue_; }
  const dispatch::QueuePtr& callbackQueue() const { return callbackQueue_; }

  // The database, opened on first use; only on workQueue.
  ns::Result<Database*> db();
  // Why the store's file could not be opened, once db() stood an empty store in for it.
  const std::optional<ns::Error>& openError() const { return openError_; }

  // Hands a handler call to the callback queue.
  void deliver(std::function<void()> call);

  // A prepared statement kept for the life of the connection, one per SQL text, reset and ready to
  // bind. A use that stops before the last row resets it, so that it holds no read open.
  ns::Result<Statement*> cached(std::string_view sql);
  // Forgets what a rolled-back transaction may have written (source ids, anchors drawn).
  void rollback();
  // Writes back the anchors drawn in this transaction and commits; every write transaction that may
  // draw anchors ends here.
  ns::Status commit();

  // Types by identifier, without a settings read per row.
  const ObjectType* typeNamed(const std::string& identifier);

  // Records.
  ns::Result<long long> nextAnchor();
  // The anchor nextAnchor() would give inside this write transaction, without drawing it.
  ns::Result<long long> peekNextAnchor();
  ns::Result<long long> sourceId(const Source& source);
  ns::Status insertSample(const Sample& sample, const std::optional<std::string>& parent);
  // The WHERE clause for a type and an optional predicate.
  static void whereClause(const ObjectType* type, const std::optional<Predicate>& predicate, std::string& sql,
                          std::vector<SqlValue>& binds);
  // The records of the rows picked, in the order of `sqlAfterWhere`, at most `limit` of them (0: all)
  // counted among the rows that make records, so an unreadable row never takes the place of a
  // readable one; with their anchors in `anchors` when asked for.
  ns::Result<std::vector<SamplePtr>> readSamples(const std::string& sqlAfterWhere, const ObjectType* type,
                                                 const std::optional<Predicate>& predicate,
                                                 std::vector<SqlValue> extraBinds = {}, std::size_t limit = 0,
                                                 std::vector<long long>* anchors = nullptr);
  // Nothing for a row of a type this device does not offer, and for a row that cannot be made a
  // record (logged with its identifier, and told through `unreadable`): a type no device knows,
  // a source that is gone, or what sampleFromStoredRow refuses. A correlation comes with its
  // members, and is no record when one of them is none. The series, when asked for, is left in
  // `series`.
  SamplePtr sampleFromRow(Statement& row, bool* unreadable = nullptr, HealthStore::SampleSeries* series = nullptr);

  // Authorisation: the type's row (bits: 1 share asked, 2 share granted, 4 read asked, 8 read
  // granted), 0 when it has none.
  ns::Result<long long> authorizationBits(const ObjectType* type);
  AuthorizationStatus shareStatus(const ObjectType* type);
  bool readDenied(const ObjectType* type);

 private:
  std::filesystem::path path_;
  dispatch::QueuePtr workQueue_;
  dispatch::QueuePtr callbackQueue_;
  std::unique_ptr<Database> db_;
  std::optional<ns::Error> openError_;
  std::unordered_map<std::string, const ObjectType*> types_;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::unique_ptr<Statement>, TextHash, std::equal_to<>> statements_;
  std::map<Source, long long> sourceIds_;
  std::optional<long long> lastAnchor_;
  bool anchorDirty_ = false;

  std::mutex shuffleMutex_;
  std::vector<std::function<void()>> shuffled_;
  unsigned shuffleDraws_ = 0;
};

}  // namespace detail
}  // namespace hk
