#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Result.h"
#include "platform/healthkit/Objects.h"
#include "platform/healthkit/Predicate.h"
#include "platform/healthkit/Query.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace hk {

namespace detail {
class StoreCore;
}

// The one line every reader logs for a stored record it skips:
// "HealthStore: skipping the record <uuid>, which cannot be read: <why>".
void logUnreadableRecord(const std::string& uuid, const std::string& why);

// The phone's health store, kept in <device>/Health/healthdb.sqlite. Records stay across runs and
// two processes may use the store at once. Every call answers asynchronously on the store's own
// queues, exactly once.
//
// Authorisation: what the simulated user grants comes from the device setting
// "healthAuthorization": absent or "all" grants everything asked, "none" denies everything, and
// {"share": [type identifiers], "read": [type identifiers]} grants only the listed types (a
// missing list grants all of its kind); any other value grants nothing. A type denied for reading reads as empty, as on the phone.
// Saving needs sharing authorised for the type.
class HealthStore {
 public:
  HealthStore();

  // From the device setting "healthDataAvailable" (true when absent).
  static bool isHealthDataAvailable();

  void executeQuery(const std::shared_ptr<Query>& query);
  void stopQuery(const std::shared_ptr<Query>& query);

  using Completion = std::function<void(bool success, OptionalError error)>;
  // Validates and saves; a correlation is saved with its members in one transaction. Nothing is
  // saved when any object is refused.
  void saveObject(const ObjectPtr& object, Completion completion);
  void saveObjects(const std::vector<ObjectPtr>& objects, Completion completion);
  void deleteObject(const ObjectPtr& object, Completion completion);
  // Deletes the matching objects of the type (a correlation with its members) and answers the
  // count of objects the predicate matched.
  void deleteObjectsOfType(const ObjectType* type, const Predicate& predicate,
                           std::function<void(bool success, std::size_t deletedObjectCount, OptionalError error)> completion);

  // Answers whether the request was handled (not what the user chose).
  void requestAuthorizationToShareTypes(const std::set<const ObjectType*>& typesToShare,
                                        const std::set<const ObjectType*>& typesToRead, Completion completion);
  AuthorizationStatus authorizationStatusForType(const ObjectType* type);

  // The characteristics, read at once (as the phone does).
  ns::Result<BiologicalSex> biologicalSex();
  ns::Result<BloodType> bloodType();
  ns::Result<std::optional<DayComponents>> dateOfBirthComponents();

  // For the device tools: stores samples as the phone's own (no authorisation asked), with the
  // characteristics and activity summaries, all or nothing; a refused sample is named by its
  // index ("samples[3]: ...").
  ns::Status importObjects(const std::vector<ObjectPtr>& objects, const std::optional<Characteristics>& characteristics,
                           const std::vector<ActivitySummary>& summaries);
  // The same, streamed: `produce` runs on the calling thread and hands each top-level sample to
  // `store` with its index as it makes it, while the store's queue stores them, in one transaction
  // committed only when all of it succeeds (with the characteristics and summaries `produce`
  // answers). A failure answers `produce` at once when it concerns its own records; the store's
  // are told by store() once found (nothing more is stored then) and by settle(), which waits for
  // everything handed over. restart() drops what was stored so far. Not to be called from the
  // store's own queue, which does the storing.
  struct ImportExtras {
    std::optional<Characteristics> characteristics;
    std::vector<ActivitySummary> summaries;
  };
  class ImportSink {
   public:
    virtual ~ImportSink() = default;
    virtual ns::Status store(const ObjectPtr& object, std::size_t index) = 0;
    virtual ns::Status settle() = 0;
    virtual ns::Status restart() = 0;
  };
  ns::Status importStreamed(const std::function<ns::Result<ImportExtras>(ImportSink& store)>& produce);
  // For the device tools: every stored sample of the given types, in the order they were stored (a
  // correlation before its members), handed over one at a time from one read snapshot (a correlation with its members; a route, heartbeat series or
  // electrocardiogram with its series in `series`). Stops at the first failure `each` answers.
  struct SampleSeries {
    std::vector<Location> locations;
    std::vector<Heartbeat> beats;
    std::vector<VoltageMeasurement> voltages;
  };
  using SampleVisitor = std::function<ns::Status(const SamplePtr& sample, const SampleSeries& series)>;
  // A stored row of those types that cannot be made a record is skipped, and its UUID given to
  // `unreadable` when there is one.
  using UnreadableVisitor = std::function<void(const std::string& uuid)>;
  ns::Status forEachSample(const std::vector<const ObjectType*>& types, const SampleVisitor& each,
                           const UnreadableVisitor& unreadable = {});
  ns::Status setCharacteristics(const Characteristics& characteristics);
  ns::Status saveActivitySummary(const ActivitySummary& summary);

  // For the device tools: fails, naming the file, when the store's file could not be opened (the
  // app is answered from an empty store instead), or while another process holds it past the wait
  // (the store is busy; asking again later opens it).
  ns::Status storeStatus();

  // The queues the store answers on.
  dispatch::QueuePtr callbackQueue() const;

 private:
  std::shared_ptr<detail::StoreCore> core_;
};

}  // namespace hk
