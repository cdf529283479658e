// Writes to one store without end, printing "durable N" once write N is answered as durable, so a
// test can kill it at any moment and check the store against what it was told.
//   crash-writer DEVICE prefs|rolling|health-import|health-save [FIRST]
// and, for two processes at once: day-write|day-read FIRST COUNT, health-import-count FIRST COUNT,
// health-read 0 COUNT, badge-increment COUNT.
#include "notifications/BelltideCore.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/HealthArchive.h"
#include "platform/healthkit/HealthStore.h"
#include "platform/healthkit/ObjectType.h"
#include "platform/healthkit/Objects.h"
#include "platform/healthkit/Quantity.h"
#include "platform/healthkit/Unit.h"
#include "CrashWriterValues.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

void crashWriterSay(const std::string& text) {
  std::string line = text + "\n";
  // One write(2): the line is whole in the pipe before anything else happens.
  if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(5);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) return 2;
  ns::Device::setDirectory(argv[1]);
  const std::string mode = argv[2];
  long long n = argc > 3 ? std::atoll(argv[3]) : 0;
  if (mode.rfind("day-", 0) != 0 && mode.rfind("health-read", 0) != 0 && mode != "health-import-count" &&
      mode != "badge-increment")
    crashWriterSay("ready");
  if (mode == "prefs") {
    auto suite = ns::UserDefaults::suite(crashwriter::kSuite);
    if (!suite) return 3;
    for (;; ++n) {
      suite->setString(crashwriter::prefsKey(n), crashwriter::prefsValue(n));
      if (!suite->synchronize()) return 4;
      crashWriterSay("durable " + std::to_string(n));
    }
  }
  if (mode == "rolling") {
    for (;; ++n) {
      if (!RollingTimestampTriggers::upsertRollingTimestampTriggerRecord(crashwriter::rollingRecord(n),
                                                                          crashwriter::rollingId(n)))
        return 4;
      crashWriterSay("durable " + std::to_string(n));
    }
  }
  if (mode == "health-import") {
    hk::HealthStore store;
    for (;; ++n) {
      auto status = hk::HealthArchive(store).importJSON(crashwriter::healthImport(n));
      if (!status.ok()) {
        crashWriterSay("error " + status.error().localizedDescription());
        return 4;
      }
      crashWriterSay("durable " + std::to_string(n));
    }
  }
  if (mode == "health-save") {
    hk::HealthStore store;
    const auto* type = hk::ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierStepCount");
    auto unit = hk::Unit::unitFromString("count");
    if (!unit.ok()) return 3;
    // The simulated user grants what the device settings say (everything, by default).
    auto asked = std::make_shared<std::promise<bool>>();
    store.requestAuthorizationToShareTypes({type}, {type}, [asked](bool ok, hk::OptionalError) { asked->set_value(ok); });
    if (!asked->get_future().get()) return 3;
    for (;; ++n) {
      auto sample = hk::QuantitySample::quantitySampleWithType(
          type, hk::Quantity::quantityWithUnit(*unit, crashwriter::healthSaveValue(n)), crashwriter::healthSaveStart(n),
          crashwriter::healthSaveStart(n).adding(60.0));
      auto done = std::make_shared<std::promise<std::string>>();
      store.saveObject(sample, [done](bool ok, hk::OptionalError error) {
        done->set_value(ok ? std::string() : (error ? error->localizedDescription() : std::string("failed")));
      });
      auto answer = done->get_future().get();
      if (!answer.empty()) {
        crashWriterSay("error " + answer);
        return 4;
      }
      crashWriterSay("durable " + std::to_string(n));
    }
  }
  // Two processes: the app's side writes the completed day N..N+count, in order.
  if (mode == "day-write" && argc > 4) {
    auto suite = ns::UserDefaults::suite(crashwriter::kSuite);
    if (!suite) return 3;
    const long long last = n + std::atoll(argv[4]);
    for (; n < last; ++n) {
      suite->setString(crashwriter::kDayKey, crashwriter::dayText(n));
      if (!suite->synchronize()) return 4;
    }
    crashWriterSay("wrote " + std::to_string(n));
    return 0;
  }
  // The widget's side: reads the day until it sees the last one; a day that is not one written, or
  // one older than a day already seen, is a fault.
  if (mode == "day-read" && argc > 4) {
    const std::string lastDay = crashwriter::dayText(n + std::atoll(argv[4]) - 1);
    std::string seen;
    long long reads = 0;
    // The test leaves this file when the writer failed, so the last day will never come.
    const std::string stop = std::string(argv[1]) + "/stop-reading";
    while (seen != lastDay) {
      if (::access(stop.c_str(), F_OK) == 0) {
        crashWriterSay("error stopped after " + std::to_string(reads) + " reads at " + seen);
        return 4;
      }
      auto suite = ns::UserDefaults::openSuite(crashwriter::kSuite);
      if (!suite.ok()) continue;  // not made yet
      auto value = (*suite)->readObject(crashwriter::kDayKey);
      if (!value.ok()) {
        crashWriterSay("error " + value.error().localizedDescription());
        return 4;
      }
      ++reads;
      if (!*value) continue;
      const std::string* text = (*value)->string();
      if (text == nullptr || !crashwriter::isDayText(*text) || *text < seen) {
        crashWriterSay("error torn or older day: " + (text ? *text : std::string("not a string")) + " after " + seen);
        return 4;
      }
      seen = *text;
    }
    crashWriterSay("read " + std::to_string(reads));
    return 0;
  }
  // The app's side of two apps on one device: N badge increments asked for at once, as
  // Promise.all of incrementBadgeCount(1) does; every one must be answered without an error.
  if (mode == "badge-increment") {
    struct Answers {
      std::mutex mutex;
      std::condition_variable done;
      long long answered = 0;
      std::string firstError;
    };
    auto answers = std::make_shared<Answers>();
    for (long long i = 0; i < n; ++i) {
      BelltideCore::incrementBadgeCount(1, [answers](std::optional<ns::Error> error) {
        std::lock_guard lock(answers->mutex);
        if (error && answers->firstError.empty()) answers->firstError = error->localizedDescription();
        ++answers->answered;
        answers->done.notify_all();
      });
    }
    std::unique_lock lock(answers->mutex);
    answers->done.wait(lock, [&] { return answers->answered == n; });
    crashWriterSay(answers->firstError.empty() ? "incremented " + std::to_string(n) : "error " + answers->firstError);
    return answers->firstError.empty() ? 0 : 4;
  }
  if (mode == "health-import-count" && argc > 4) {
    hk::HealthStore store;
    const long long last = n + std::atoll(argv[4]);
    for (; n < last; ++n) {
      auto status = hk::HealthArchive(store).importJSON(crashwriter::healthImport(n));
      if (!status.ok()) {
        crashWriterSay("error " + status.error().localizedDescription());
        return 4;
      }
    }
    return 0;
  }
  // Reads the health store while another process imports: each import is all there or not at all.
  if (mode == "health-read" && argc > 4) {
    hk::HealthStore store;
    const long long reads = std::atoll(argv[4]);
    for (long long r = 0; r < reads; ++r) {
      auto exported = hk::HealthArchive(store).exportJSON();
      if (!exported.ok()) {
        crashWriterSay("error " + exported.error().localizedDescription());
        return 4;
      }
      std::map<long long, int> perImport;
      for (const auto& sample : (*exported)["samples"])
        perImport[static_cast<long long>(sample["value"].get<double>() - 1) / 1000]++;
      for (const auto& [i, count] : perImport) {
        if (count != crashwriter::kImportSize) {
          crashWriterSay("error import " + std::to_string(i) + " seen with " + std::to_string(count) + " samples");
          return 4;
        }
      }
    }
    crashWriterSay("read " + std::to_string(reads));
    return 0;
  }
  return 2;
}
