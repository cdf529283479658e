/*
 * Translates between workout activity numbers and names, and turns workout events into records.
 * Both dictionaries come from the one list of names, where position decides the number, so a name
 * inserted in the middle would shift every type after it. Event names are looked up by position
 * too, but with the number itself as the index. Input outside the tables never fails: it gives a
 * fallback, "Other" or an empty name.
 */
#include "health/WorkoutTypes.h"

#include "health/HealthDates.h"

#include <array>

namespace health {
namespace {

// The n-th name has the workout activity type n (1 to 80).
constexpr std::array<std::string_view, 80> kActivityNames{{
    "AmericanFootball",
    "Archery",
    "AustralianFootball",
    "Badminton",
    "Baseball",
    "Basketball",
    "Bowling",
    "Boxing",
    "Climbing",
    "Cricket",
    "CrossTraining",
    "Curling",
    "Cycling",
    "Dance",
    "DanceInspiredTraining",
    "Elliptical",
    "EquestrianSports",
    "Fencing",
    "Fishing",
    "FunctionalStrengthTraining",
    "Golf",
    "Gymnastics",
    "Handball",
    "Hiking",
    "Hockey",
    "Hunting",
    "Lacrosse",
    "MartialArts",
    "MindAndBody",
    "MixedMetabolicCardioTraining",
    "PaddleSports",
    "Play",
    "PreparationAndRecovery",
    "Racquetball",
    "Rowing",
    "Rugby",
    "Running",
    "Sailing",
    "SkatingSports",
    "SnowSports",
    "Soccer",
    "Softball",
    "Squash",
    "StairClimbing",
    "SurfingSports",
    "Swimming",
    "TableTennis",
    "Tennis",
    "TrackAndField",
    "TraditionalStrengthTraining",
    "Volleyball",
    "Walking",
    "WaterFitness",
    "WaterPolo",
    "WaterSports",
    "Wrestling",
    "Yoga",
    "Barre",
    "CoreTraining",
    "CrossCountrySkiing",
    "DownhillSkiing",
    "Flexibility",
    "HighIntensityIntervalTraining",
    "JumpRope",
    "Kickboxing",
    "Pilates",
    "Snowboarding",
    "Stairs",
    "StepTraining",
    "WheelchairWalkPace",
    "WheelchairRunPace",
    "TaiChi",
    "MixedCardio",
    "HandCycling",
    "DiscSports",
    "FitnessGaming",
    "CardioDance",
    "SocialDance",
    "Pickleball",
    "Cooldown",
}};

constexpr std::array<std::string_view, 9> kEventNames{{
    "",  // no type 0
    "pause",
    "resume",
    "lap",
    "",  // markers have no name
    "motion paused",
    "motion resumed",
    "segment",
    "pause or resume request",
}};

}  // namespace

// Built on the first call and then shared; the language makes this initialisation safe when
// several threads arrive at once. The index is one less than the type: "AmericanFootball" at 0
// gets 1 and "Cooldown" at 79 gets 80.
const std::map<std::string, std::uint64_t, std::less<>>& getStringToWorkoutActivityTypeDictionary() {
  static const std::map<std::string, std::uint64_t, std::less<>> dictionary = [] {
    std::map<std::string, std::uint64_t, std::less<>> d;
    for (std::size_t i = 0; i < kActivityNames.size(); ++i) d.emplace(kActivityNames[i], i + 1);
    d.emplace("Other", kOtherWorkoutActivityType);
    return d;
  }();
  return dictionary;
}

// Derived from the dictionary above, so the two cannot drift apart. No two names share a number,
// so no entry is lost in the reversal.
const std::map<std::uint64_t, std::string>& getNumberToWorkoutNameDictionary() {
  static const std::map<std::uint64_t, std::string> dictionary = [] {
    std::map<std::uint64_t, std::string> d;
    for (const auto& [name, type] : getStringToWorkoutActivityTypeDictionary()) d.emplace(type, name);
    return d;
  }();
  return dictionary;
}

std::uint64_t hkWorkoutActivityTypeFromOptions(const ns::Value& options, std::string_view key,
                                               std::uint64_t fallback) {
  std::optional<std::string> name = ns::readString(options, key);
  if (!name) return fallback;
  const auto& dictionary = getStringToWorkoutActivityTypeDictionary();
  auto it = dictionary.find(*name);
  return it == dictionary.end() ? fallback : it->second;
}

// The range is tested while the number is still signed, so a negative type cannot turn into a huge
// index. Type 37 reads index 36, "Running"; 0, 81 and 3000 all give "Other".
std::string stringForHKWorkoutActivityType(std::int64_t type) {
  if (type >= 1 && type <= static_cast<std::int64_t>(kActivityNames.size())) {
    return std::string(kActivityNames[static_cast<std::size_t>(type - 1)]);
  }
  return "Other";
}

// The last valid type is 8, since the table's nine entries include the unused 0. The view points
// into static storage and stays valid after the call.
std::string_view workoutEventName(std::int64_t type) {
  if (type >= 1 && type < static_cast<std::int64_t>(kEventNames.size())) return kEventNames[static_cast<std::size_t>(type)];
  return "";
}

// For callers without a formatter of their own; the temporary one serves all events of this call.
ns::Value formatWorkoutEvents(const std::vector<WorkoutEvent>& events) { return formatWorkoutEvents(events, HealthDateTexts()); }

ns::Value formatWorkoutEvents(const std::vector<WorkoutEvent>& events, const HealthDateTexts& dates) {
  ns::Value list = ns::Value::array();
  for (const WorkoutEvent& event : events) {
    ns::Value formatted = ns::Value::object();
    formatted["eventTypeInt"] = event.type;
    // The number is kept beside the name, so an event with an empty name can still be identified.
    formatted["eventType"] = workoutEventName(event.type);
    // A date without text (never the case for a stored event) becomes null rather than a lie.
    std::optional<std::string> start = dates.text(event.start);
    // Start and end are converted independently, so one may be null while the other has its text.
    std::optional<std::string> end = dates.text(event.end);
    formatted["startDate"] = start ? ns::Value(*start) : ns::Value();
    formatted["endDate"] = end ? ns::Value(*end) : ns::Value();
    list.push_back(std::move(formatted));
  }
  return list;
}

}  // namespace health
