/*
 * Makes up one day of activity: optionally a workout with its route, optionally a mindful session,
 * and the summary behind the rings. The numbers come from one generator seeded by the caller, so
 * equal arguments draw equal values under the same standard library. The workout is built first
 * because its minutes and energy are added to the summary at the end. The current time limits how
 * far the rings have filled.
 */
#include "platform/healthkit/GeneratedActivityRecords.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace hk {
namespace {

// Length of a degree of latitude; a degree of longitude is this times the cosine of the latitude,
// about 67,700 metres at the route's start.
constexpr double kActivityMetresPerDegree = 111320;
// Besides spacing the fixes, this is the grid the pause is rounded to, so a pause begins exactly
// at a fix.
constexpr double kActivityFixSeconds = 10;

// The speed and energy rates are middle values: generatedActivityDay() varies the speed by up to
// 15 percent at each fix and the energy by up to 10 percent per workout.
struct GeneratedWorkoutKind {
  unsigned activityType;  // a workout activity type number
  double metresPerSecond;
  double kilocaloriesPerMinute;
};

// Walking, running and cycling, in turn by seed.
constexpr GeneratedWorkoutKind kGeneratedWorkoutKinds[] = {{52, 1.4, 4.5}, {37, 2.9, 11}, {13, 6.0, 8.5}};

SourceRevision generatedActivityWatchRevision() {
  return SourceRevision{Source{"Apple Watch", "com.apple.health.watch"}, "10.5", std::string("Watch6,1")};
}

SourceRevision generatedActivityPhoneRevision() {
  return SourceRevision{Source{"iPhone", "com.apple.health.phone"}, "17.5", std::string("iPhone15,2")};
}

}  // namespace

// dayStart places the records in time while day only labels the summary, so the caller must pass
// the same day in both.
GeneratedActivityDay generatedActivityDay(ns::Date dayStart, DayComponents day, bool withWorkout, bool withMindfulness,
                                          std::uint32_t seed, ns::Date now) {
  // Each uniform() call advances this generator, so adding, removing or reordering a draw changes
  // the values after it. Switching the workout or the session on or off also changes the summary's
  // draws.
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  GeneratedActivityDay out;
  double workoutMinutes = 0, workoutEnergy = 0;

  if (withWorkout) {
    // Seed 7 gives 7 % 3 = 1, the second kind.
    const GeneratedWorkoutKind& kind = kGeneratedWorkoutKinds[seed % std::size(kGeneratedWorkoutKinds)];
    const ns::Date start = dayStart.adding(17 * 3600 + std::round(uniform(0, 30)) * 60);
    const double moving = std::round(uniform(25, 50)) * 60;
    // Falls 30 to 70 percent of the way through the moving time: with 1800 seconds and a draw of
    // 0.437, 786.6 becomes 790.
    const double pauseAt = std::round(uniform(0.3, 0.7) * moving / kActivityFixSeconds) * kActivityFixSeconds;
    const double pauseLength = std::round(uniform(1, 3)) * 60;
    const ns::Date end = start.adding(moving + pauseLength);

    // A loop around a park in Berlin: the heading turns once round over the moving time, one fix
    // every ten seconds, none while paused.
    std::vector<Location> locations;
    double latitude = 52.5145 + uniform(-0.002, 0.002), longitude = 13.3501 + uniform(-0.002, 0.002);
    double distance = 0;
    // t counts moving time only, and both ends get a fix: 1800 seconds give 181 of them.
    for (double t = 0; t <= moving; t += kActivityFixSeconds) {
      // The remainder brings the last fix back from 360 to 0 degrees.
      const double course = std::fmod(360 * t / moving, 360);
      const double speed = kind.metresPerSecond * uniform(0.85, 1.15);
      // Shifts the fixes from the pause onwards. With a pause of 120 seconds at 790, the fix at
      // 780 keeps its time and the next is stamped 910.
      const double elapsed = t < pauseAt ? t : t + pauseLength;
      // Braces evaluate their values from left to right, which fixes the order of the three draws
      // inside; a call with parentheses would leave it open.
      locations.push_back(Location{latitude, longitude, std::round((34 + 4 * std::sin(t / 300)) * 10) / 10,
                                   std::round(uniform(3, 8) * 10) / 10, std::round(uniform(2, 6) * 10) / 10, course,
                                   std::round(speed * 100) / 100, std::round(uniform(0.3, 0.8) * 100) / 100,
                                   start.adding(elapsed)});
      const double step = speed * kActivityFixSeconds;
      const double radians = course * std::numbers::pi / 180;
      // Course runs clockwise from north, so the cosine moves the latitude and the sine the
      // longitude.
      latitude += step * std::cos(radians) / kActivityMetresPerDegree;
      longitude += step * std::sin(radians) / (kActivityMetresPerDegree * std::cos(latitude * std::numbers::pi / 180));
      distance += step;
    }

    std::vector<WorkoutEvent> events;
    constexpr double kLapSeconds = 600;
    double lapStart = 0;
    // Testing lapStart keeps a shorter last lap and avoids an empty one: 1500 seconds give laps of
    // 600, 600 and 300, and 1800 give exactly three.
    for (double lapEnd = kLapSeconds; lapStart < moving; lapEnd += kLapSeconds) {
      const double stop = std::min(lapEnd, moving);
      // A time equal to pauseAt stays before the pause, unlike for the fixes, so a lap that stops
      // there ends as the pause begins. A lap that spans the pause includes it.
      auto onClock = [&](double t) { return start.adding(t <= pauseAt ? t : t + pauseLength); };
      events.push_back(WorkoutEvent{static_cast<int>(WorkoutEventType::lap), onClock(lapStart), onClock(stop), std::nullopt});
      lapStart = stop;
    }
    const ns::Date pause = start.adding(pauseAt);
    events.push_back(WorkoutEvent{static_cast<int>(WorkoutEventType::pause), pause, pause, std::nullopt});
    events.push_back(WorkoutEvent{static_cast<int>(WorkoutEventType::resume), pause.adding(pauseLength),
                                  pause.adding(pauseLength), std::nullopt});

    workoutMinutes = moving / 60;
    workoutEnergy = std::round(workoutMinutes * kind.kilocaloriesPerMinute * uniform(0.9, 1.1));
    // A workout still under way counts towards the rings only once it ends.
    if (end > now) workoutMinutes = workoutEnergy = 0;
    auto workout = Workout::workoutWithActivityType(
        kind.activityType, start, end, std::move(events), Quantity::quantityWithUnit(Unit::kilocalorieUnit(), workoutEnergy),
        Quantity::quantityWithUnit(Unit::meterUnit(), std::round(distance)), Metadata{{"HKIndoorWorkout", false}});
    workout->setSourceRevision(generatedActivityWatchRevision());
    // The route refers to its workout by uuid, so the workout has to exist first.
    auto route = WorkoutRoute::routeWithLocations(workout->uuid(), std::move(locations));
    route->setSourceRevision(generatedActivityWatchRevision());
    out.records.push_back(workout);
    out.records.push_back(route);
  }

  if (withMindfulness) {
    const ObjectType* mindful = ObjectType::categoryTypeForIdentifier("HKCategoryTypeIdentifierMindfulSession");
    // Without the type the session is left out, and its two draws are not made.
    if (mindful != nullptr) {
      const ns::Date start = dayStart.adding(7 * 3600 + 15 * 60 + std::round(uniform(0, 20)) * 60);
      auto session = CategorySample::categorySampleWithType(mindful, 0, start, start.adding(std::round(uniform(5, 15)) * 60));
      session->setSourceRevision(generatedActivityPhoneRevision());
      out.records.push_back(session);
    }
  }

  // The rings fill over the waking day, 07:00 to 22:00: the share of it that lies before now, and
  // a stand hour only for an hour of it that has begun.
  constexpr double kWakingStart = 7 * 3600, kWakingLength = 15 * 3600;
  // At 12:30 this is 5.5 hours, so share is about 0.37 and hoursBegun is 6. Before 07:00 all three
  // are 0; from 22:00 on, later days included, the share is 1 and the hours 15.
  const double waking = std::clamp(now.secondsSince(dayStart.adding(kWakingStart)), 0.0, kWakingLength);
  const double share = waking / kWakingLength;
  const double hoursBegun = waking > 0 ? std::ceil(waking / 3600) : 0;
  ActivitySummary& summary = out.summary;
  summary.day = day;
  auto kcal = Unit::kilocalorieUnit(), minutes = Unit::minuteUnit(), count = Unit::countUnit();
  // Only the everyday part is scaled by the share; the workout's energy is added whole, as are its
  // minutes below.
  summary.activeEnergyBurned = Quantity::quantityWithUnit(kcal, std::round(uniform(250, 520) * share) + workoutEnergy);
  summary.activeEnergyBurnedGoal = Quantity::quantityWithUnit(kcal, 500);
  summary.appleExerciseTime = Quantity::quantityWithUnit(minutes, std::round(uniform(5, 25) * share + workoutMinutes));
  summary.appleExerciseTimeGoal = Quantity::quantityWithUnit(minutes, 30);
  // A draw of 10 at 12:30 is cut to the 6 hours begun.
  summary.appleStandHours = Quantity::quantityWithUnit(count, std::min(std::round(uniform(7, 14)), hoursBegun));
  summary.appleStandHoursGoal = Quantity::quantityWithUnit(count, 12);
  return out;
}

}  // namespace hk
