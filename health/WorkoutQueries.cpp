/*
 * Runs the workout queries against the health store and turns the samples into records for the
 * caller. Three of the four fetches follow one path: build a query, execute it, then convert the
 * samples on a global queue and call the completion. The route fetch works in two stages, first
 * finding the routes and then starting one location query for each, with RouteGathering collecting
 * the batches into a single answer. Samples of another class than the one wanted are left out
 * without an error. Anchors go in as optional values and come back as text, so that a later call
 * can continue from them.
 */
#include "health/RCTVitalhold.h"

#include "health/HealthDates.h"
#include "health/SampleRecords.h"
#include "health/WorkoutTypes.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <mutex>

namespace {

// Clamps instead of casting straight away: where size_t has 32 bits, 5000000000 becomes
// 4294967295, while a plain cast would wrap to 705032704. With a 64-bit size_t the value passes
// unchanged.
std::size_t workoutQueriesLimit(std::uint64_t limit) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX));
}

// No anchor stays no anchor; it is not turned into an anchor of value 0.
std::optional<hk::QueryAnchor> workoutQueriesStoreAnchor(std::optional<health::QueryAnchor> anchor) {
  if (!anchor) return std::nullopt;
  return hk::QueryAnchor::anchorFromValue(*anchor);
}

// A query that hands back no new anchor is reported with the text for 0, so the "anchor" entry is
// present in the answer either way.
std::string workoutQueriesAnchorText(std::optional<hk::QueryAnchor> anchor) {
  return health::anchorText(anchor ? anchor->value : 0);
}

ns::Value workoutLocationRecord(const health::HealthDateTexts& dates, const hk::Location& location) {
  return ns::Value{{"latitude", location.latitude},
                   {"longitude", location.longitude},
                   {"altitude", location.altitude},
                   {"timestamp", health::dateValue(dates, location.timestamp)},
                   {"speed", location.speed},
                   {"speedAccuracy", location.speedAccuracy}};
}

// Describes one route but takes the locations separately, because the list may hold those of
// several routes. Absent metadata becomes an empty object, while an absent product type becomes
// null.
ns::Value workoutRoutePayload(const health::HealthDateTexts& dates, const hk::WorkoutRoute& route, ns::Value locations) {
  const hk::SourceRevision& revision = route.sourceRevision();
  return ns::Value{{"id", route.uuid()},
                   {"sourceId", revision.source.bundleIdentifier},
                   {"sourceName", revision.source.name},
                   {"metadata", route.metadata() ? hk::metadataToValue(*route.metadata()) : ns::Value::object()},
                   {"device", revision.productType ? ns::Value(*revision.productType) : ns::Value(nullptr)},
                   {"start", health::dateValue(dates, route.startDate())},
                   {"end", health::dateValue(dates, route.endDate())},
                   {"locations", std::move(locations)}};
}

// Starts from the general workout record and then sets two entries on it, so these assignments win
// over entries of the same name. The store's events are copied into the module's own WorkoutEvent,
// the type formatWorkoutEvents takes, and share the caller's date formatter.
ns::Value anchoredWorkoutRecord(const health::HealthDateTexts& dates, const hk::Workout& workout) {
  ns::Value record = health::workoutRecord(dates, workout);
  record["duration"] = workout.duration();
  std::vector<health::WorkoutEvent> events;
  events.reserve(workout.workoutEvents().size());
  for (const hk::WorkoutEvent& event : workout.workoutEvents()) {
    events.push_back(health::WorkoutEvent{event.type, event.start, event.end});
  }
  record["workoutEvents"] = health::formatWorkoutEvents(events, dates);
  return record;
}

// The locations of every route of one call. Route queries may deliver at the same time, so each
// route keeps its own list under one lock, and the call answers once, when the last route is done
// or the first one fails.
class RouteGathering {
 public:
  // The lists and flags get their full length here, one slot per route, before a query can
  // deliver. A route that finishes early therefore still sees the others as unfinished. The
  // members are initialised in declaration order, so routes_ is filled before its size is read.
  RouteGathering(std::vector<std::shared_ptr<const hk::WorkoutRoute>> routes, std::string anchor,
                 health::RecordsCompletion completion)
      : routes_(std::move(routes)), anchor_(std::move(anchor)), completion_(std::move(completion)),
        locations_(routes_.size(), ns::Value::array()), done_(routes_.size(), false) {}

  std::size_t size() const { return routes_.size(); }
  std::shared_ptr<const hk::WorkoutRoute> route(std::size_t index) const { return routes_[index]; }

  // Takes one delivery for the route at this index; a route may deliver several batches before the
  // one marked done. The answer is prepared under the lock but handed over after it is released,
  // so the completion never runs with the mutex held.
  void receive(std::size_t index, std::optional<std::vector<hk::Location>> batch, bool done, hk::OptionalError error) {
    health::RecordsCompletion finish;
    std::optional<ns::Value> result;
    hk::OptionalError failure;
    {
      std::lock_guard lock(mutex_);
      // Drops whatever comes after the answer, or after this route's own end. This also protects
      // the lists, which are moved from once the answer is built.
      if (answered_ || done_[index]) return;
      if (batch) {
        for (const hk::Location& location : *batch) locations_[index].push_back(workoutLocationRecord(dates_, location));
      }
      // The first error ends the whole call: result stays empty, and locations already gathered
      // from other routes are not delivered.
      if (error) {
        answered_ = true;
        failure = error;
      } else if (done) {
        done_[index] = true;
        // Other routes are still running. With three routes ending in the order 2, 0, 1, the first
        // two calls return here and the third goes on to build the answer.
        if (std::find(done_.begin(), done_.end(), false) != done_.end()) return;
        answered_ = true;
        ns::Value all = ns::Value::array();
        // Joins the lists by route index, not by arrival, so the locations follow the order the
        // routes were sorted in.
        for (ns::Value& list : locations_) {
          for (ns::Value& record : list) all.push_back(std::move(record));
        }
        // The first route lends its id, source and dates to the whole payload, so there must be at
        // least one route; fetchWorkoutRoute returns early when there is none.
        result = ns::Value{{"anchor", anchor_}, {"data", workoutRoutePayload(dates_, *routes_.front(), std::move(all))}};
      } else {
        return;
      }
      finish = std::move(completion_);
    }
    if (finish) finish(std::move(result), failure);
  }

 private:
  const std::vector<std::shared_ptr<const hk::WorkoutRoute>> routes_;
  const std::string anchor_;
  const health::HealthDateTexts dates_;  // every location of the call, one formatter
  std::mutex mutex_;
  // Moved out when the answer is ready, which leaves nothing here to be called a second time.
  health::RecordsCompletion completion_;
  std::vector<ns::Value> locations_;
  std::vector<bool> done_;
  bool answered_ = false;
};

}  // namespace

// Hands over the workout objects themselves, not records. The unit plays no part in the query.
void RCTVitalhold::fetchWorkoutById(const hk::ObjectType* type, const hk::Unit& /*unit*/,
                                    std::optional<hk::Predicate> predicate, bool ascending, std::uint64_t limit,
                                    health::WorkoutsCompletion completion) {
  auto query = std::make_shared<hk::SampleQuery>(
      type, std::move(predicate), workoutQueriesLimit(limit),
      std::vector<hk::SortDescriptor>{hk::SortDescriptor{hk::SortKey::endDate, ascending}},
      [completion, type](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError error) {
        if (!completion) return;
        if (!results) return completion(std::nullopt, error);
        // The samples are moved into the block because they must outlive this handler, which
        // returns before the conversion runs.
        dispatch::globalQueue()->async([completion, type, samples = std::move(*results), error] {
          std::vector<std::shared_ptr<const hk::Workout>> workouts;
          // Compared by address, and only once the query has answered. Another type gives an empty
          // list with the query's error, not a missing list.
          if (type != hk::ObjectType::workoutType()) {
            ns::log("RNVeltrum: Must be workout type ");
            return completion(std::move(workouts), error);
          }
          for (const hk::SamplePtr& sample : samples) {
            if (auto workout = std::dynamic_pointer_cast<const hk::Workout>(sample)) workouts.push_back(workout);
          }
          completion(std::move(workouts), error);
        });
      });
  _initializeHealthStore()->executeQuery(query);
}

// The limit counts samples in the store, before the filtering below: with a limit of 10 and two
// workouts of unlisted types among them, the caller gets 8 records.
void RCTVitalhold::fetchWorkoutForPredicate(std::optional<hk::Predicate> predicate, bool ascending,
                                            std::uint64_t limit, health::RecordsCompletion completion) {
  auto query = std::make_shared<hk::SampleQuery>(
      hk::ObjectType::workoutType(), std::move(predicate), workoutQueriesLimit(limit),
      std::vector<hk::SortDescriptor>{hk::SortDescriptor{hk::SortKey::endDate, ascending}},
      [completion](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError error) {
        if (!completion) return;
        if (!results) return completion(std::nullopt, error);
        dispatch::globalQueue()->async([completion, samples = std::move(*results), error] {
          const std::map<std::uint64_t, std::string>& names = health::getNumberToWorkoutNameDictionary();
          const health::HealthDateTexts dates;
          ns::Value records = ns::Value::array();
          for (const hk::SamplePtr& sample : samples) {
            const auto* workout = dynamic_cast<const hk::Workout*>(sample.get());
            if (workout == nullptr) continue;
            auto name = names.find(static_cast<std::uint64_t>(workout->workoutActivityType()));
            // A type without a name is skipped, not reported as "Other"; type 81 is left out,
            // while 3000 is listed and stays.
            if (name == names.end()) continue;
            records.push_back(health::shortWorkoutRecord(dates, *workout, name->second));
          }
          completion(std::move(records), error);
        });
      });
  _initializeHealthStore()->executeQuery(query);
}

// The store is captured by the handler because the second stage starts from there: the location
// queries can only be made once the routes are known.
void RCTVitalhold::fetchWorkoutRoute(const hk::ObjectType* type, std::optional<hk::Predicate> predicate,
                                     std::optional<health::QueryAnchor> anchor, std::uint64_t /*limit*/,
                                     health::RecordsCompletion completion) {
  std::shared_ptr<hk::HealthStore> store = _initializeHealthStore();
  auto query = std::make_shared<hk::AnchoredObjectQuery>(
      type, std::move(predicate), workoutQueriesStoreAnchor(anchor), 0,
      [completion, store](std::optional<std::vector<hk::SamplePtr>> samples, std::optional<std::vector<hk::DeletedObject>>,
                          std::optional<hk::QueryAnchor> newAnchor, hk::OptionalError error) {
        std::vector<std::shared_ptr<const hk::WorkoutRoute>> routes;
        if (samples) {
          for (const hk::SamplePtr& sample : *samples) {
            if (auto route = std::dynamic_pointer_cast<const hk::WorkoutRoute>(sample)) routes.push_back(route);
          }
        }
        // Reached on failure and also when there is simply no route; the error, if any, is what
        // separates the two cases.
        if (routes.empty()) {
          if (completion) completion(std::nullopt, error);
          return;
        }
        // Fixes the index of each route, and with it the order of the joined locations and which
        // route describes the payload. Routes with the same start keep the store's order.
        std::stable_sort(routes.begin(), routes.end(),
                         [](const auto& a, const auto& b) { return a->startDate() < b->startDate(); });
        auto gathering =
            std::make_shared<RouteGathering>(std::move(routes), workoutQueriesAnchorText(newAnchor), completion);
        // Each handler shares ownership of the gathering, which so lives until the last query lets
        // go of it. The captured index ties a batch to its route.
        for (std::size_t index = 0; index < gathering->size(); ++index) {
          store->executeQuery(std::make_shared<hk::WorkoutRouteQuery>(
              gathering->route(index),
              [gathering, index](std::optional<std::vector<hk::Location>> batch, bool done, hk::OptionalError failure) {
                gathering->receive(index, std::move(batch), done, std::move(failure));
              }));
        }
      });
  store->executeQuery(query);
}

// Deleted objects are not passed on; the answer holds only the new anchor and the workouts found.
// An answer without workouts still carries the anchor, with an empty "data" list.
void RCTVitalhold::fetchAnchoredWorkouts(const hk::ObjectType* type, std::optional<hk::Predicate> predicate,
                                         std::optional<health::QueryAnchor> anchor, std::uint64_t limit,
                                         health::RecordsCompletion completion) {
  auto query = std::make_shared<hk::AnchoredObjectQuery>(
      type, std::move(predicate), workoutQueriesStoreAnchor(anchor), workoutQueriesLimit(limit),
      [completion](std::optional<std::vector<hk::SamplePtr>> samples, std::optional<std::vector<hk::DeletedObject>>,
                   std::optional<hk::QueryAnchor> newAnchor, hk::OptionalError error) {
        if (!completion) return;
        if (!samples) return completion(std::nullopt, error);
        dispatch::globalQueue()->async([completion, samples = std::move(*samples), newAnchor, error] {
          const health::HealthDateTexts dates;
          ns::Value records = ns::Value::array();
          for (const hk::SamplePtr& sample : samples) {
            if (const auto* workout = dynamic_cast<const hk::Workout*>(sample.get())) {
              records.push_back(anchoredWorkoutRecord(dates, *workout));
            }
          }
          completion(ns::Value{{"anchor", workoutQueriesAnchorText(newAnchor)}, {"data", std::move(records)}}, error);
        });
      });
  _initializeHealthStore()->executeQuery(query);
}
