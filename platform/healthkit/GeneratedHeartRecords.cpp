#include "platform/healthkit/GeneratedHeartRecords.h"

#include <cmath>
#include <random>

namespace hk {
namespace {

constexpr double kEcgSeconds = 30;
constexpr double kEcgHertz = 512;
constexpr double kTwoPi = 6.283185307179586;

// One heartbeat's trace in microvolts at `phase` seconds after its start: P, QRS and T waves as
// bumps of a normal curve.
double generatedEcgBeatTrace(double phase) {
  struct Wave {
    double centre, width, microvolts;
  };
  static constexpr Wave kWaves[] = {
      {0.16, 0.025, 120}, {0.23, 0.010, -90}, {0.25, 0.012, 1100}, {0.27, 0.010, -250}, {0.52, 0.045, 300}};
  double trace = 0;
  for (const Wave& wave : kWaves) {
    const double x = (phase - wave.centre) / wave.width;
    trace += wave.microvolts * std::exp(-0.5 * x * x);
  }
  return trace;
}

SourceRevision generatedWatchRevision() {
  return SourceRevision{Source{"Apple Watch", "com.apple.health.watch"}, "10.5", std::string("Watch6,1")};
}

}  // namespace

std::vector<ObjectPtr> generatedHeartRecords(ns::Date dayStart, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::vector<ObjectPtr> records;

  // A minute of sleep at about 3 a.m.; every other day the watch loses contact for a few beats.
  const bool withGap = seed % 2 == 0;
  std::vector<Heartbeat> beats;
  double t = 0;
  constexpr int kGapBeat = 30;
  for (int i = 0; t < 60; ++i) {
    const bool gap = withGap && i == kGapBeat;
    beats.push_back(Heartbeat{std::round(t * 1000) / 1000, gap});
    // The beats the watch missed stretch the time to the one after the gap.
    t += 60.0 / uniform(52, 60) + (withGap && i + 1 == kGapBeat ? 4 : 0);
  }
  auto series = HeartbeatSeriesSample::seriesWithBeats(dayStart.adding(3 * 3600 + uniform(0, 1800)), beats);
  series->setSourceRevision(generatedWatchRevision());
  records.push_back(series);

  // A recording at about 9 a.m.: sinus rhythm, now and then one the watch cannot read.
  const double rate = std::round(uniform(62, 78));
  std::vector<VoltageMeasurement> voltages;
  const auto count = static_cast<std::size_t>(kEcgSeconds * kEcgHertz);
  voltages.reserve(count);
  const double beatLength = 60.0 / rate;
  for (std::size_t i = 0; i < count; ++i) {
    const double time = static_cast<double>(i) / kEcgHertz;
    const double wander = 40 * std::sin(kTwoPi * 0.3 * time);
    const double noise = uniform(-15, 15);
    voltages.push_back(VoltageMeasurement{time, std::round(generatedEcgBeatTrace(std::fmod(time, beatLength)) + wander + noise)});
  }
  const auto classification = seed % 5 == 0 ? ElectrocardiogramClassification::inconclusivePoorReading
                                            : ElectrocardiogramClassification::sinusRhythm;
  auto ecg = Electrocardiogram::electrocardiogramWithVoltages(
      dayStart.adding(9 * 3600 + uniform(0, 3600)), static_cast<int>(classification),
      Quantity::quantityWithUnit(Unit::countUnit().unitDividedByUnit(Unit::minuteUnit()), rate), kEcgHertz, voltages,
      Metadata{{"HKMetadataKeyAppleECGAlgorithmVersion", 2.0}});
  ecg->setSourceRevision(generatedWatchRevision());
  records.push_back(ecg);
  return records;
}

}  // namespace hk
