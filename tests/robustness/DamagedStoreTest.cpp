// Every store the programs open, damaged in each way a phone's disk can leave it: the device tool
// names the file and fails, while the app and the widget start on an empty store and say so once.
#include "SimulatedPhone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {
namespace fs = std::filesystem;

// The app's work: one health read and two notification reads, each answered or refused.
const char* const kDamagedStoreBundle = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const V = NativeModules.Vitalhold;
const B = NativeModules.BelltideApiModule;
const say = (what) => (r) => console.log(what + ' ' + JSON.stringify(r));
const failed = (what) => (e) => console.log(what + ' failed ' + e.message);
AppRegistry.registerComponent('Moodmere', () => () => {
  V.readBucketedQuantity('steps', {startTime: '2024-03-04T00:00:00.000Z', endTime: '2024-03-11T00:00:00.000Z'})
      .then(say('steps'), failed('steps'));
  B.getTriggerNotificationIds().then(say('ids'), failed('ids'));
  B.getDisplayedNotifications().then(say('displayed'), failed('displayed'));
  return null;
});
)JS";

struct DamagedStore {
  const char* name;
  const char* file;                     // inside the device directory
  std::vector<std::string> toolCommand;  // the device tool's reading of it
  bool sqlite;                          // false: a text file, damaged only by its contents
};

struct Damage {
  const char* name;
  void (*apply)(const fs::path& file);
  bool pages;                // damages SQLite's pages, not a text file's contents
  const char* textFileSays;  // what the tool says of a text file so damaged
};

void damagedStoreWrite(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

const Damage kDamages[] = {
    {"NotSqlite", [](const fs::path& f) { damagedStoreWrite(f, std::string(4096, 'x') + "\n{not json"); }, false, "is not JSON"},
    {"DamagedAfterHeader",
     [](const fs::path& f) {
       std::string bytes("SQLite format 3", 16);
       for (int i = 0; i < 8192; ++i) bytes.push_back(static_cast<char>(i * 37));
       damagedStoreWrite(f, bytes);
     },
     true, nullptr},
    // A directory where the file should be: no process reads it as a file, root included (file
    // modes would not bind root, and CI runs as root).
    {"Unreadable", [](const fs::path& f) { fs::create_directories(f); }, false, "cannot be read"},
};

const DamagedStore kDamagedStores[] = {
    {"Health", "Health/healthdb.sqlite", {"health", "export"}, true},
    {"NotificationCentre", "Notifications/centre.sqlite", {"notifications", "pending"}, true},
    {"GroupPreferences", "Preferences/group.moodmere.shared.sqlite", {"defaults", "dump", "group.moodmere.shared"}, true},
    {"AppPreferences", "Preferences/co.norvelle.moodmere.sqlite", {"defaults", "dump", "standard"}, true},
    {"Settings", "settings.json", {"settings", "list"}, false},
};

void PrintTo(const DamagedStore& store, std::ostream* os) { *os << store.name; }
void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

using DamagedStoreCase = std::tuple<DamagedStore, Damage>;

// Every store with every damage it can take: a text file has no pages to damage.
std::vector<DamagedStoreCase> damagedStoreCases() {
  std::vector<DamagedStoreCase> cases;
  for (const auto& store : kDamagedStores)
    for (const auto& damage : kDamages)
      if (store.sqlite || !damage.pages) cases.emplace_back(store, damage);
  return cases;
}

class DamagedStoreRun : public ::testing::TestWithParam<DamagedStoreCase> {};

std::size_t damagedStoreCount(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

void expectNoCrash(const e2e::Run& run, const std::string& who) {
  EXPECT_NE(run.status, -1) << who << " ended by a signal or did not end\n" << run.err;
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << who << "\n" << run.err;
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << who << "\n" << run.err;
}

TEST_P(DamagedStoreRun, TheToolNamesTheFileAndTheProgramsStartOnAnEmptyStore) {
  const auto& [store, damage] = GetParam();
  e2e::SimulatedPhone phone;
  const fs::path file = phone.device() / store.file;
  damage.apply(file);
  const std::string named = file.string();

  std::vector<std::string> tool = {"--device", phone.device().string()};
  tool.insert(tool.end(), store.toolCommand.begin(), store.toolCommand.end());
  auto refused = phone.runProgram(MOODMERE_DEVICE_PROGRAM, tool);
  expectNoCrash(refused, "moodmere-device");
  EXPECT_GT(refused.status, 0) << refused.out;
  EXPECT_NE(refused.err.find("moodmere-device: "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.rfind(named), std::string::npos) << refused.err;
  if (!store.sqlite) {
    EXPECT_NE(refused.err.find(damage.textFileSays), std::string::npos) << refused.err;
  }

  auto app = phone.runApp({"--bundle", phone.writeFile("damaged.js", kDamagedStoreBundle).string(),
                           "--now", "2024-03-11T08:00:00Z"});
  expectNoCrash(app, "moodmere");
  EXPECT_EQ(app.status, 0) << app.err;
  for (const char* answer : {"steps []", "ids []", "displayed []"}) {
    EXPECT_NE(app.out.find(answer), std::string::npos) << answer << "\n" << app.out << app.err;
  }
  // The preferences are read by the widget's side of the app, not by this bundle.
  const bool appReadsIt = std::string(store.name).find("Preferences") == std::string::npos;
  if (appReadsIt) {
    EXPECT_EQ(damagedStoreCount(app.err, named), 1u) << app.err;
  }

  auto widget = phone.runProgram(GLOWTALLY_PROGRAM, {"--device", phone.device().string(), "timeline"});
  expectNoCrash(widget, "glowtally");
  EXPECT_EQ(widget.status, 0) << widget.err;
  EXPECT_NE(widget.out.find("\"entries\""), std::string::npos) << widget.out;
  EXPECT_LE(damagedStoreCount(widget.err, named), 1u) << widget.err;
}

INSTANTIATE_TEST_SUITE_P(EveryStore, DamagedStoreRun,
                         ::testing::ValuesIn(damagedStoreCases()),
                         [](const ::testing::TestParamInfo<DamagedStoreCase>& param) {
                           return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

}  // namespace
