/*
 * Runs the command-line device tool as a separate process on a temporary device directory and
 * checks its exit status, output and error text. The test process points its own foundation
 * library at the same directory, so settings and preferences written on one side are read back on
 * the other, with the files on disk as the link between them. The helper run quotes the arguments
 * and names the directory by flag or leaves it to the environment. Derived fixtures add damaged
 * preference files and a directory that can't be written. An unusable command line has to exit
 * with 2, while a refused import file gives 1.
 */
#include "CommandRun.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class DeviceToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // Two random numbers in the name keep test processes that run at the same time out of each
    // other's directories.
    dir_ = fs::temp_directory_path() / ("moodmere-device-tool-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
    // This has to be the directory that run hands to the tool, or the checks made in this process
    // would look at another device.
    ns::Device::setDirectory(dir_);
  }
  void TearDown() override {
    // The overload with an error code doesn't throw, so a failed clean-up can't fail a test that
    // passed.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs the program with --device and the arguments (after `prefix`, e.g. a user switch);
  // standard error is kept apart in `err`.
  CommandRun run(const std::vector<std::string>& args, const std::string& environment = {},
              const std::string& prefix = {}) const {
    // The environment and the prefix go in unquoted, because the shell has to read them as an
    // assignment, a program or a redirection. A caller must quote any path inside them itself, as
    // the test of the environment variable does.
    std::string command = environment + " " + prefix + " " + shellWord(MOODMERE_BINARY_DIR "/device/moodmere-device");
    // Any environment text leaves the flag out, so the tool can learn the directory only from the
    // variable.
    if (environment.empty()) command += " --device " + shellWord(dir_.string());
    for (const auto& a : args) command += " " + shellWord(a);
    // The error file lies beside the device directory and not in it, so it isn't one of the
    // device's files and can still be created when the device is read-only. The shell opens it
    // before a user switch in the prefix takes effect.
    return runCommand(command, dir_.parent_path() / (dir_.filename().string() + "-stderr"));
  }

  fs::path dir_;
};

TEST_F(DeviceToolTest, SettingsAreReadAndWrittenInTheDeviceDirectory) {
  // Nothing is stored yet, so UTC is the default; the same answer is expected again once the
  // stored zone is removed.
  EXPECT_EQ(run({"settings", "get", "timeZone"}).out, "UTC\n");
  EXPECT_EQ(run({"settings", "set", "timeZone", "Asia/Kolkata"}).status, 0);
  EXPECT_EQ(run({"settings", "set", "healthDataAvailable", "false"}).status, 0);
  EXPECT_EQ(run({"settings", "set", "socialAppId", "1234"}).status, 0);

  ns::Value all = ns::DeviceSettings::all();
  EXPECT_EQ(all["timeZone"], "Asia/Kolkata");
  // The word false from the command line was stored as a boolean and not as text.
  EXPECT_EQ(all["healthDataAvailable"], false);
  EXPECT_EQ(all["socialAppId"], "1234");  // a setting of text keeps digits as text
  // Both sides are compared as parsed values, so the layout of the printed JSON doesn't matter.
  EXPECT_EQ(ns::Value::parse(run({"settings", "list"}).out), all);

  EXPECT_EQ(run({"settings", "remove", "timeZone"}).status, 0);
  EXPECT_EQ(run({"settings", "get", "timeZone"}).out, "UTC\n");
  EXPECT_NE(run({"settings", "get", "noSuchSetting"}).status, 0);
  EXPECT_NE(run({"settings", "frobnicate"}).status, 0);
  EXPECT_NE(run({}).status, 0);
}

TEST_F(DeviceToolTest, DeviceDirectoryComesFromTheEnvironmentWithoutTheFlag) {
  EXPECT_EQ(run({"settings", "set", "locale", "de_DE"}, "MOODMERE_DEVICE=" + shellWord(dir_.string())).status, 0);
  EXPECT_EQ(ns::DeviceSettings::get("locale"), "de_DE");
}

TEST_F(DeviceToolTest, DefaultsAreDumpedAndRead) {
  {
    // Both stores are local to this block, so the test lets go of them before the tool opens the
    // same files; synchronize has been asked to put the values on disk by then.
    auto group = ns::UserDefaults::suite("group.moodmere.shared");
    ASSERT_NE(group, nullptr);
    group->setString("moodmere.day_complete_widget.completed_date", "2026-12-17");
    group->setInteger("count", 3);
    group->setObject("blob", ns::PropertyList(ns::Data{0xFF}));
    ASSERT_TRUE(group->synchronize());
    auto standard = ns::UserDefaults::standard();
    standard->setObject("app.belltide.core.rollingTimestampTriggers.v1", ns::PropertyList(ns::dataFromString("{}")));
    ASSERT_TRUE(standard->synchronize());
  }
  auto dump = run({"defaults", "dump", "group.moodmere.shared"});
  EXPECT_EQ(dump.status, 0);
  // Data is printed as base64. The single byte 0xFF splits into 111111, which is "/", and 110000,
  // which is "w", followed by two signs of padding. The bytes of "{}" below become "e30=" in the
  // same way, although they could be read as text.
  EXPECT_EQ(ns::Value::parse(dump.out),
            ns::Value::parse(R"({"blob":"/w==","count":3,"moodmere.day_complete_widget.completed_date":"2026-12-17"})"));
  EXPECT_EQ(ns::Value::parse(run({"defaults", "dump", "standard"}).out),
            ns::Value::parse(R"({"app.belltide.core.rollingTimestampTriggers.v1":"e30="})"));

  EXPECT_EQ(run({"defaults", "get", "group.moodmere.shared", "moodmere.day_complete_widget.completed_date"}).out,
            "2026-12-17\n");
  EXPECT_EQ(run({"defaults", "get", "group.moodmere.shared", "count"}).out, "3\n");
  EXPECT_NE(run({"defaults", "get", "group.moodmere.shared", "missing"}).status, 0);
  // The name would lead out of the Preferences folder, so the tool has to refuse it.
  EXPECT_NE(run({"defaults", "dump", "../outside"}).status, 0);

  EXPECT_EQ(run({"defaults", "set", "group.moodmere.shared", "k", "v"}).status, 0);
  EXPECT_EQ(ns::UserDefaults::suite("group.moodmere.shared")->stringForKey("k"), "v");
  EXPECT_EQ(run({"defaults", "remove", "group.moodmere.shared", "k"}).status, 0);
  EXPECT_FALSE(ns::UserDefaults::suite("group.moodmere.shared")->objectForKey("k").has_value());
}

// The settings take only what they can use, and say why not.
TEST_F(DeviceToolTest, SettingsRefuseWhatTheyCannotUse) {
  struct Case {
    const char* key;
    const char* value;
    const char* fragment;
  };
  // The rows fail for different reasons. "GMT+25:00" has the form of an offset but an hour out of
  // range, "everything" sits in a proper dictionary where a list belongs, and "note" is refused
  // for its key, whatever its value.
  const Case refused[] = {
      {"timeZone", "Mars/Olympus", "time-zone name"},
      {"timeZone", "", "time-zone name"},
      {"timeZone", "GMT+25:00", "time-zone name"},
      {"locale", "xx_QQ", "locale the device knows"},
      {"calendar", "lunar-ish", "calendar the device knows"},
      {"healthAuthorization", "deny", "\"all\", \"none\" or a dictionary"},
      {"healthAuthorization", R"({"share": "everything"})", "list of type identifiers"},
      {"healthDataAvailable", "yes", "true or false"},
      {"osVersion", "seventeen", "version"},
      {"note", "true story", "known settings are calendar, healthAuthorization"},
  };
  // A good value is stored first, so that the check after the loop can show that three refused
  // time zones left it as it was.
  ASSERT_EQ(run({"settings", "set", "timeZone", "Asia/Kolkata"}).status, 0);
  for (const auto& c : refused) {
    auto r = run({"settings", "set", c.key, c.value});
    EXPECT_NE(r.status, 0) << c.key << "=" << c.value;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
  }
  EXPECT_EQ(ns::DeviceSettings::all()["timeZone"], "Asia/Kolkata");
  EXPECT_FALSE(ns::DeviceSettings::all().contains("note"));

  // A dictionary is stored as one, not as its text; booleans as booleans.
  ASSERT_EQ(run({"settings", "set", "healthAuthorization", R"({"share": ["HKQuantityTypeIdentifierStepCount"], "read": []})"}).status, 0);
  ASSERT_EQ(run({"settings", "set", "healthDataAvailable", "false"}).status, 0);
  ns::Value all = ns::DeviceSettings::all();
  EXPECT_EQ(all["healthAuthorization"], ns::Value::parse(R"({"share": ["HKQuantityTypeIdentifierStepCount"], "read": []})"));
  EXPECT_EQ(all["healthDataAvailable"], false);
  // A plain word replaces the dictionary stored just before: this setting takes either form.
  EXPECT_EQ(run({"settings", "set", "healthAuthorization", "none"}).status, 0);
  EXPECT_EQ(ns::DeviceSettings::all()["healthAuthorization"], "none");
}

TEST_F(DeviceToolTest, ASettingsFileThatIsNotJsonIsNeitherReadNorWrittenOver) {
  const std::string broken = "{\"timeZone\": \"Europe/Berlin\",\n \"locale\": de_DE}";
  std::ofstream(dir_ / "settings.json") << broken;
  // The two writing commands matter most here: they would have to rebuild the file from contents
  // they could not read, and the user's text would be lost.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"settings", "list"}, {"settings", "get", "timeZone"}, {"settings", "set", "timeZone", "UTC"},
           {"settings", "remove", "locale"}}) {
    auto r = run(args);
    EXPECT_NE(r.status, 0) << args[1];
    EXPECT_NE(r.err.find((dir_ / "settings.json").string() + " is not JSON: line 2, column"), std::string::npos) << r.err;
  }
  std::ifstream in(dir_ / "settings.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), broken);
  // The programs keep going on the defaults, and say why.
  ns::LogCapture log;
  // Europe/Berlin stands before the mistake and is still not picked up: one bad value puts the
  // whole file out of use.
  EXPECT_EQ(ns::DeviceSettings::all()["timeZone"], "UTC");
  EXPECT_TRUE(log.contains("is not JSON"));
}

TEST_F(DeviceToolTest, SuitesThatCannotBeOpenedSayWhy) {
  struct Case {
    std::string suite;
    const char* fragment;
  };
  // A suite's name becomes part of a file name, so a slash or two dots are refused. The third name
  // is the one the standard suite's own file carries, and 300 letters are more than the 255 bytes
  // that common file systems allow in a name.
  const Case cases[] = {
      {"../outside", "must not hold \"/\""},
      {"group..x", "must not hold \"..\""},
      {"co.norvelle.moodmere", "its suite is \"standard\""},
      {std::string(300, 'a'), "too long"},
  };
  for (const auto& c : cases) {
    auto r = run({"defaults", "dump", c.suite});
    EXPECT_NE(r.status, 0) << c.suite;
    EXPECT_NE(r.err.find("cannot open preferences suite " + c.suite + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
  }
}

// A file written by the suite, closed, then damaged as a failing disk would: one page, or the header.
class DamagedPreferences : public DeviceToolTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Stores 400 values of 100 characters, some 40,000 bytes, so the database fills several pages
  // and one of them can be spoiled while the header stays whole. Returns the path of the file.
  fs::path makeSuite(const std::string& suite) {
    {
      // The store goes out of scope with this block, so the test damages a file that this handle
      // no longer has open.
      auto store = ns::UserDefaults::openSuite(suite);
      EXPECT_TRUE(store.ok());
      for (int i = 0; i < 400; ++i) (*store)->setString("key" + std::to_string(i), std::string(100, 'x'));
      EXPECT_TRUE((*store)->synchronize());
    }
    // The standard suite is kept under the app's identifier, while other suites use their own
    // name.
    std::string file = suite == "standard" ? "co.norvelle.moodmere" : suite;
    return dir_ / "Preferences" / (file + ".sqlite");
  }
  // Overwrites 4096 bytes in place with 0xFF. Opening for both reading and writing keeps the rest
  // of the file, where writing alone would empty it. The file must exist, and an offset nearer its
  // end than 4096 bytes would make it grow.
  static void damage(const fs::path& file, std::uintmax_t offset) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f << std::string(4096, '\xff');
  }
};

TEST_P(DamagedPreferences, AReadThatFailsIsAnErrorWithSQLitesReason) {
  fs::path file = makeSuite(GetParam());
  // Hits the last 4096 bytes and spares the header, so the store still opens and the damage is met
  // only while values are read.
  damage(file, fs::file_size(file) - 4096);
  auto dump = run({"defaults", "dump", GetParam()});
  EXPECT_NE(dump.status, 0);
  EXPECT_NE(dump.err.find("malformed"), std::string::npos) << dump.err;
  // Values read before the bad page must not be printed, or a script could take part of the suite
  // for the whole.
  EXPECT_EQ(dump.out, "");

  // In the app, the failure is logged and the value counts as missing.
  auto store = ns::UserDefaults::openSuite(GetParam());
  ASSERT_TRUE(store.ok());
  // readDictionary hands the failure to its caller, while dictionaryRepresentation below has only
  // the log to report it in.
  EXPECT_FALSE((*store)->readDictionary().ok());
  ns::LogCapture log;
  (void)(*store)->dictionaryRepresentation();
  EXPECT_TRUE(log.contains("malformed"));

  // Now the header is gone as well, so the file is no longer recognised as a database and the
  // message is about opening it, not about a failed read.
  damage(file, 0);
  auto opened = run({"defaults", "get", GetParam(), "key1"});
  EXPECT_NE(opened.status, 0);
  EXPECT_NE(opened.err.find("is damaged or not a preferences store"), std::string::npos) << opened.err;
}

// The names are made by hand because GoogleTest allows only letters, digits and underscores in
// them, and the group's suite has dots.
INSTANTIATE_TEST_SUITE_P(BothKindsOfSuite, DamagedPreferences, ::testing::Values("standard", "group.moodmere.shared"),
                         [](const auto& suiteParam) { return std::string(suiteParam.param) == "standard" ? "Standard" : "Group"; });

// A device directory this process may not write: as root, the tool runs as nobody (root writes anywhere).
class ReadOnlyDevice : public DeviceToolTest {
 protected:
  void SetUp() override {
    DeviceToolTest::SetUp();
    if (::geteuid() == 0) {
      // The other user has to pass through the parent folder to reach the device. Without this
      // right the reads would fail too, and the writes would fail for the wrong reason.
      fs::permissions(dir_.parent_path(), fs::perms::others_exec, fs::perm_options::add);
      // Stays empty when the tests don't run as root; removing the write bits is then enough, and
      // runAsUser is the same as run.
      userSwitch_ = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
  }
  void makeReadOnly() {
    // Only write bits are taken away, so files can still be read and folders entered. The iterator
    // doesn't visit the directory it starts from, which is why that one is handled separately
    // afterwards.
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    fs::permissions(dir_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  // Deleting an entry needs write permission on its folder, so the rights have to come back before
  // the base class removes the tree. Its errors are ignored, and a tree left read-only would stay
  // behind unnoticed.
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    DeviceToolTest::TearDown();
  }
  CommandRun runAsUser(const std::vector<std::string>& args) const { return run(args, {}, userSwitch_); }

  std::string userSwitch_;
};

TEST_F(ReadOnlyDevice, ReadsWorkAndWritesNameTheDirectory) {
  // The data is put in while the directory can still be written. Only the group's suite is filled,
  // which leaves the standard one without a file for the dump further down.
  ASSERT_EQ(run({"defaults", "set", "group.moodmere.shared", "moodmere.day_complete_widget.completed_date", "2024-03-05"}).status, 0);
  auto file = dir_ / "in.json";
  std::ofstream(file) << R"({"samples": [{"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T08:00:00Z", "value": 12}]})";
  ASSERT_EQ(run({"health", "import", file.string()}).status, 0);
  makeReadOnly();

  auto get = runAsUser({"defaults", "get", "group.moodmere.shared", "moodmere.day_complete_widget.completed_date"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "2024-03-05\n");
  auto exported = runAsUser({"health", "export"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.out.find("HKQuantityTypeIdentifierStepCount"), std::string::npos);
  EXPECT_EQ(runAsUser({"defaults", "dump", "standard"}).out, "{}\n");  // no file: nothing to read

  auto set = runAsUser({"defaults", "set", "group.moodmere.shared", "k", "v"});
  EXPECT_NE(set.status, 0);
  // The message names the folder that can't be written: Preferences for a suite, and the device
  // directory itself for the health import and the settings.
  EXPECT_NE(set.err.find("cannot be written in " + (dir_ / "Preferences").string()), std::string::npos) << set.err;
  auto import = runAsUser({"health", "import", file.string()});
  EXPECT_NE(import.status, 0);
  EXPECT_NE(import.err.find(dir_.string()), std::string::npos) << import.err;
  EXPECT_NE(import.err.find("read-only"), std::string::npos) << import.err;
  auto setting = runAsUser({"settings", "set", "timeZone", "UTC"});
  EXPECT_NE(setting.status, 0);
  EXPECT_NE(setting.err.find("written in " + dir_.string()), std::string::npos) << setting.err;
}

TEST_F(DeviceToolTest, CommandLinesThatCannotBeUsedAreNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* fragment;
  };
  // A missing or unknown subcommand is answered with the list of those that exist, and a bad flag
  // value is repeated together with the flag's name.
  const Case cases[] = {
      {{"frobnicate"}, "unknown subcommand \"frobnicate\" of moodmere-device; it has settings, defaults, health"},
      {{"settings", "frob"}, "unknown subcommand \"frob\" of moodmere-device settings; it has list, get, set, remove"},
      {{"defaults"}, "moodmere-device defaults needs a subcommand: dump, get, set, remove"},
      {{"health", "generate", "--days", "abc"}, "--days must be a whole number, not abc"},
      {{"health", "generate", "--now", "yesterday"}, "--now: not a moment on the device's clock: yesterday"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
  }
}

TEST_F(DeviceToolTest, ImportFilesThatAreNotJsonOrNestTooDeeplyAreRefusedWithWhere) {
  auto file = dir_ / "in.json";
  std::ofstream(file) << "{\"samples\": [\n  {\"type\": \"HKQuantityTypeIdentifierStepCount\", \"value\": 1e309}]}";
  auto overflow = run({"health", "import", file.string()});
  EXPECT_NE(overflow.status, 0);
  EXPECT_NE(overflow.err.find(file.string() + " is not JSON: line 2, column"), std::string::npos) << overflow.err;
  EXPECT_NE(overflow.err.find("1e309"), std::string::npos) << overflow.err;

  // Correlations nested 10,000 deep: refused, never a crash.
  std::string deep = R"({"samples": [)";
  for (int i = 0; i < 10000; ++i)
    deep += R"({"type": "HKCorrelationTypeIdentifierBloodPressure", "start": "2024-03-05T08:00:00Z", "objects": [)";
  // Each level ends with "]}", and one more pair closes the samples list and the outer object. The
  // text is balanced, so a missing bracket can't be the reason for the refusal.
  for (int i = 0; i < 10000; ++i) deep += "]}";
  deep += "]}";
  std::ofstream(file, std::ios::trunc) << deep;
  auto nested = run({"health", "import", file.string()});
  // Exactly 1, because a crash would be nonzero as well: runCommand gives -1 when the shell itself
  // ends by a signal, and a shell that outlives the tool reports 128 plus the signal's number.
  EXPECT_EQ(nested.status, 1) << nested.err;
  EXPECT_FALSE(nested.err.empty());

  std::ofstream(file, std::ios::trunc) << deep.substr(0, deep.find("objects") + 11) << "]}]}";
  // Only two levels, so depth is no obstacle and the rule against a correlation inside a
  // correlation has to give the refusal, with the place of the inner one.
  std::string twoDeep = R"({"samples": [{"type": "HKCorrelationTypeIdentifierBloodPressure", "start": "2024-03-05T08:00:00Z", "objects": [)"
                        R"({"type": "HKCorrelationTypeIdentifierBloodPressure", "start": "2024-03-05T08:00:00Z", "objects": []}]}]})";
  std::ofstream(file, std::ios::trunc) << twoDeep;
  auto refused = run({"health", "import", file.string()});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("samples[0].objects[0]: a correlation holds samples, not correlations"), std::string::npos)
      << refused.err;
}

// An import from a pipe that is still being written keeps no lock on the store meanwhile.
TEST_F(DeviceToolTest, AnImportFromStandardInputLetsOtherWritersOnWhileThePipeIsSlow) {
  const std::string record = R"({"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T08:00:00Z", "value": 12})";
  // Built here and not through run, which returns only when the tool has ended; this one has to be
  // still reading while a second one works.
  std::string command = shellWord(MOODMERE_BINARY_DIR "/device/moodmere-device") + " --device " + shellWord(dir_.string()) +
                        " health import - >/dev/null 2>&1";
  FILE* pipe = ::popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  // The text stops inside the samples list, so the first tool can't have a complete document yet
  // and has to wait for more.
  std::string first = R"({"samples": [)" + record;
  std::fwrite(first.data(), 1, first.size(), pipe);
  // Without the flush the text could still sit in this process's buffer, and the tool would have
  // received nothing when the second import starts.
  std::fflush(pipe);

  auto other = dir_ / "other.json";
  std::ofstream(other) << R"({"samples": [)" << record << "]}";
  // Runs from start to end while the first pipe is open. A lock held by the waiting tool would
  // block this import or make it fail.
  auto meanwhile = run({"health", "import", other.string()});

  std::string rest = ", " + record + "]}";
  std::fwrite(rest.data(), 1, rest.size(), pipe);
  // Closing the pipe gives the tool its end of input, and pclose then waits for it, so the export
  // below sees both imports finished.
  int status = ::pclose(pipe);
  EXPECT_EQ(meanwhile.status, 0) << meanwhile.err;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto exported = ns::Value::parse(run({"health", "export"}).out);
  // Two records came through the pipe and one from the file. They are identical and still count as
  // three, so an import doesn't merge equal samples.
  EXPECT_EQ(exported["samples"].size(), 3u);

  // Nothing on standard input is a file that is not JSON, named as standard input.
  auto empty = run({"health", "import", "-"}, {}, "</dev/null");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("standard input"), std::string::npos) << empty.err;
}

}  // namespace

namespace {

// An unusable flag or command exits 2, as in every program of the simulated phone.
TEST_F(DeviceToolTest, UnusableFlagsExitWithStatusTwo) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--bogus"}, {"settings", "frobnicate"}, {}}) {
    // The empty list has no args[0], so the message needs a text of its own for it.
    EXPECT_EQ(run(args).status, 2) << (args.empty() ? "(nothing)" : args[0]);
  }
  // Help that was asked for is a success, although no subcommand is given here either.
  EXPECT_EQ(run({"--help"}).status, 0);
}

}  // namespace
