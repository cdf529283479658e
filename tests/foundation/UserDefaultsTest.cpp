/*
 * Drives the preference store through its public calls and checks what reaches the SQLite file
 * behind a suite. Many tests open two stores on the same suite: one makes changes, which it keeps
 * as pending until they are written, and the other shows what the file really holds. Failures are
 * brought about by a process-wide switch, by a file system that reports a full disk, by editing
 * the database directly and by several processes writing at once. The fixture puts the files in a
 * fresh device directory and sets the switch back around each test.
 */
#include "platform/foundation/UserDefaults.h"

#include "FullDiskVfs.h"
#include "TempDeviceDirectory.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>

namespace {

namespace fs = std::filesystem;
using ns::PropertyList;

// The suite's file is this name with ".sqlite" added, in the Preferences folder of the device
// directory.
constexpr const char* kGroup = "group.moodmere.shared";

class UserDefaultsTest : public TempDeviceDirectory {
 protected:
  void SetUp() override {
    TempDeviceDirectory::SetUp();
    // The switch is static and outlives a store, so it is cleared here whatever ran before in this
    // process.
    ns::UserDefaults::setFailingWritesForTesting(false);
  }
  void TearDown() override {
    // TearDown runs even when an ASSERT ends a test early, so a test that stops with failing
    // writes on does not pass them to the next.
    ns::UserDefaults::setFailingWritesForTesting(false);
    TempDeviceDirectory::TearDown();
  }
  // Opens the suite anew on each call. Two results are separate stores with their own pending
  // changes, which meet only in the file.
  std::shared_ptr<ns::UserDefaults> group() {
    auto d = ns::UserDefaults::suite(kGroup);
    EXPECT_NE(d, nullptr);
    return d;
  }
};

// One value of every kind, nested kinds included.
std::vector<std::pair<std::string, PropertyList>> everyKind() {
  PropertyList::Dictionary nested{{"n", PropertyList::integer(-7)}, {"when", ns::Date{12.5}}};
  // The awkward rows guard the stored form: 3.0 must stay a real, the byte string has a zero
  // inside and so needs its length of 3, and the dictionary uses "dict" and "data" as ordinary
  // keys although the stored form uses such words as tags. The empty key is a valid key.
  return {
      {"string", PropertyList("2026-12-17")},
      {"empty string", PropertyList("")},
      {"unicode", PropertyList("caf\xc3\xa9 \xf0\x9f\x98\x80")},
      {"not utf8", PropertyList(std::string("\xff\x00z", 3))},
      {"integer", PropertyList::integer(std::numeric_limits<std::int64_t>::min())},
      {"real", PropertyList::real(0.1)},
      {"real that looks whole", PropertyList::real(3.0)},
      {"nan", PropertyList::real(std::numeric_limits<double>::quiet_NaN())},
      {"infinity", PropertyList::real(-std::numeric_limits<double>::infinity())},
      {"true", PropertyList::boolean(true)},
      {"false", PropertyList::boolean(false)},
      {"data", PropertyList(ns::Data{0, 1, 0xFF, 0x7B})},
      {"empty data", PropertyList(ns::Data{})},
      {"date", PropertyList(ns::Date{1766000000.123})},
      {"array", PropertyList(PropertyList::Array{PropertyList("a"), PropertyList::integer(1), PropertyList::real(1.0),
                                                 PropertyList::boolean(true), PropertyList(nested)})},
      {"dictionary", PropertyList(PropertyList::Dictionary{{"dict", PropertyList("looks like a tag")},
                                                           {"data", PropertyList::integer(2)},
                                                           {"inner", PropertyList(nested)}})},
      {"", PropertyList("the empty key")},
  };
}

TEST_F(UserDefaultsTest, EveryKindRoundTripsAcrossReopening) {
  {
    // The block ends this store's life before the suite is opened again, so the values below have
    // to come from the file.
    auto d = group();
    for (const auto& [key, value] : everyKind()) d->setObject(key, value);
    EXPECT_TRUE(d->synchronize());
  }
  auto reopened = group();
  for (const auto& [key, value] : everyKind()) {
    auto read = reopened->objectForKey(key);
    ASSERT_TRUE(read.has_value()) << key;
    // The kind is compared on its own, so that a real 3.0 read back as the integer 3 is reported
    // as such.
    EXPECT_EQ(read->kind(), value.kind()) << key;
    // The "nan" row passes only because PropertyList's equality takes two NaNs as equal, unlike a
    // plain double comparison.
    EXPECT_EQ(*read, value) << key;
  }
  // No stray rows: 17 values went in, the one under the empty key included, and 17 must be there.
  EXPECT_EQ(reopened->dictionaryRepresentation().size(), everyKind().size());
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePlatform) {
  auto d = group();
  d->setObject("s", PropertyList("42"));
  d->setObject("yes", PropertyList("YES"));
  d->setObject("words", PropertyList("hello"));
  d->setInteger("i", 7);
  d->setDouble("r", -2.75);
  d->setBool("b", true);
  d->setObject("data", PropertyList(ns::Data{1, 2}));
  d->setDouble("huge", 1e300);
  d->setDouble("whole", 3.0);
  d->setDouble("nan", std::nan(""));

  struct Case {
    const char* key;
    std::optional<std::string> string;
    bool boolean;
    std::int64_t integer;
    double real;
  };
  // Each stored value is read through four getters. "YES" is true yet has no number in it, so it
  // gives 0; -2.75 is cut toward zero to -2; 1e300 stops at the largest 64-bit integer; a whole
  // real prints without its fraction. Data and a missing key give no string, and false or zero
  // elsewhere.
  const Case cases[] = {
      {"s", "42", true, 42, 42.0},
      {"yes", "YES", true, 0, 0.0},
      {"words", "hello", false, 0, 0.0},
      {"i", "7", true, 7, 7.0},
      {"r", "-2.75", true, -2, -2.75},
      {"b", "1", true, 1, 1.0},
      {"data", std::nullopt, false, 0, 0.0},
      {"huge", "1e+300", true, std::numeric_limits<std::int64_t>::max(), 1e300},
      {"whole", "3", true, 3, 3.0},
      {"missing", std::nullopt, false, 0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d->stringForKey(c.key), c.string) << c.key;
    EXPECT_EQ(d->boolForKey(c.key), c.boolean) << c.key;
    EXPECT_EQ(d->integerForKey(c.key), c.integer) << c.key;
    EXPECT_EQ(d->doubleForKey(c.key), c.real) << c.key;
  }
  // NaN stays out of the table because its row would compare doubleForKey with EXPECT_EQ, and NaN
  // never equals itself.
  EXPECT_EQ(d->stringForKey("nan"), "nan");
  EXPECT_FALSE(d->boolForKey("nan"));
  EXPECT_EQ(d->integerForKey("nan"), 0);
  EXPECT_EQ(d->dataForKey("data"), (ns::Data{1, 2}));
  // The getters for data, arrays and dictionaries do not convert: a string under the key counts as
  // no value.
  EXPECT_FALSE(d->dataForKey("s").has_value());
  EXPECT_FALSE(d->arrayForKey("s").has_value());
  EXPECT_FALSE(d->dictionaryForKey("s").has_value());
  d->setObject("list", PropertyList(PropertyList::Array{PropertyList("x")}));
  ASSERT_TRUE(d->arrayForKey("list").has_value());
  EXPECT_EQ(d->arrayForKey("list")->size(), 1u);
}

TEST_F(UserDefaultsTest, RemovalAndReplacementReachTheFile) {
  auto d = group();
  d->setString("k", "one");
  d->setString("k", "two");
  d->setString("gone", "x");
  d->removeObjectForKey("gone");
  // Removing a key that was never stored is no error, so synchronize below still answers true.
  d->removeObjectForKey("never there");
  EXPECT_TRUE(d->synchronize());
  auto other = group();
  EXPECT_EQ(other->stringForKey("k"), "two");
  EXPECT_FALSE(other->objectForKey("gone").has_value());
}

TEST_F(UserDefaultsTest, SuitesThatCannotBeOpenedAreNull) {
  // The length of 3 keeps the zero byte in the name; without it the string would end at "a" and be
  // another case. The last name is the one the standard store's file bears, so a suite of that
  // name would share its file.
  const std::string bad[] = {"", "a/b", "..", "group..x", "../escape", std::string("a\0b", 3), "co.norvelle.moodmere"};
  for (const auto& name : bad) EXPECT_EQ(ns::UserDefaults::suite(name), nullptr) << name;
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.sqlite"));

  // A device directory that is a plain file has no room for preferences.
  fs::path file = dir_ / "not-a-directory";
  std::ofstream(file) << "x";
  ns::Device::setDirectory(file);
  EXPECT_EQ(ns::UserDefaults::suite(kGroup), nullptr);
  // Unlike a suite, the standard store is given out even when it has no file. It then works from
  // memory, and synchronize is where the caller learns that nothing was saved.
  auto standard = ns::UserDefaults::standard();
  ASSERT_NE(standard, nullptr);
  standard->setString("k", "kept in memory");
  EXPECT_EQ(standard->stringForKey("k"), "kept in memory");
  EXPECT_FALSE(standard->synchronize());
}

TEST_F(UserDefaultsTest, StandardIsSharedAndSeparateFromSuites) {
  auto standard = ns::UserDefaults::standard();
  // Compares pointers: both calls must give the same store, so pending changes are shared too.
  EXPECT_EQ(standard, ns::UserDefaults::standard());
  standard->setString("k", "standard");
  group()->setString("k", "group");
  EXPECT_EQ(standard->stringForKey("k"), "standard");
  EXPECT_TRUE(fs::exists(dir_ / "Preferences" / "co.norvelle.moodmere.sqlite"));
  EXPECT_TRUE(fs::exists(dir_ / "Preferences" / (std::string(kGroup) + ".sqlite")));
}

TEST_F(UserDefaultsTest, FailedWritesStayVisibleHereAndAreRetried) {
  auto writer = group();
  // Opened before the failure, so the last check also shows that an open store sees what another
  // wrote later.
  auto reader = group();
  ns::UserDefaults::setFailingWritesForTesting(true);
  writer->setString("k", "v");
  writer->removeObjectForKey("absent");
  EXPECT_FALSE(writer->synchronize());
  // The writer answers from its pending change, while the reader below sees the file, which never
  // got it.
  EXPECT_EQ(writer->stringForKey("k"), "v");
  EXPECT_FALSE(reader->objectForKey("k").has_value());

  ns::UserDefaults::setFailingWritesForTesting(false);
  // The same synchronize call writes what is still pending; the value is not set again.
  EXPECT_TRUE(writer->synchronize());
  EXPECT_EQ(reader->stringForKey("k"), "v");
}

// What a store holds is read on a disk without room: closed cleanly, it kept its log's index, so
// opening it grows nothing. A write fails naming the full disk (never a damaged file), and the
// change is kept for later.
TEST_F(UserDefaultsTest, AFullDiskReadsWhatIsStoredAndNamesItselfOnAWrite) {
  // The temporary store goes at the end of this statement, which closes its connection before the
  // disk fills up.
  group()->setString("k", "before");
  {
    FullDiskVfs full;
    // openSuite hands back the reason for a failure, where suite gives just a null pointer.
    auto opened = ns::UserDefaults::openSuite(kGroup);
    ASSERT_TRUE(opened.ok()) << opened.error().localizedDescription();
    auto read = (*opened)->readObject("k");
    ASSERT_TRUE(read.ok()) << read.error().localizedDescription();
    // Two layers are told apart: a failed read is an error in the result, while a key that is not
    // stored is a good result holding an empty optional.
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(*(*read)->string(), "before");
    (*opened)->setString("k", "on a full disk");
    auto written = (*opened)->writePending();
    ASSERT_FALSE(written.ok());
    const std::string message = written.error().localizedDescription();
    // The folder and SQLite's own words must both appear, so that the message says where and why.
    EXPECT_NE(message.find("cannot be written in " + (dir_ / "Preferences").string() + " (database or disk is full)"),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("damaged"), std::string::npos) << message;
    EXPECT_EQ((*opened)->stringForKey("k"), "on a full disk");
    opened->reset();  // no connection outlives the full disk
  }
  // The refused change was pending in the store that was reset, and went with it. The file still
  // has the old value.
  EXPECT_EQ(group()->stringForKey("k"), "before");
}

// A store whose log's index went with its last connection (an older build) must make the index
// again, which a full disk refuses: the read fails naming the full disk, never as an empty store.
TEST_F(UserDefaultsTest, AStoreThatMustGrowToBeReadNamesTheFullDisk) {
  group()->setString("k", "before");
  const fs::path file = dir_ / "Preferences" / (std::string(kGroup) + ".sqlite");
  // SQLite keeps the log and its index beside the database under these suffixes. fs::remove just
  // answers false for a file that is not there, so it does not matter which of them the close
  // left.
  for (const char* suffix : {"-shm", "-wal"}) fs::remove(file.string() + suffix);
  FullDiskVfs full;
  auto opened = ns::UserDefaults::openSuite(kGroup);
  // Either step may be the one that meets the full disk; the message has to name it in both cases.
  const std::string message = opened ? (*opened)->readObject("k").error().localizedDescription()
                                     : opened.error().localizedDescription();
  EXPECT_NE(message.find("database or disk is full"), std::string::npos) << message;
  EXPECT_EQ(message.find("damaged"), std::string::npos) << message;
}

// A new suite that cannot be made on a full disk leaves no file behind, not even an empty one that
// readers would then meet.
TEST_F(UserDefaultsTest, ANewSuiteThatCannotBeMadeLeavesNothingBehind) {
  group()->setString("k", "made first, so the folder is there");
  auto listing = [this] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "Preferences")) names.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted before two listings are compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = listing();
  {
    FullDiskVfs full;
    auto fresh = ns::UserDefaults::openSuite("group.moodmere.other");
    // Opening succeeds even though the suite has no file yet; the full disk shows up at the first
    // write.
    ASSERT_TRUE(fresh.ok()) << fresh.error().localizedDescription();
    (*fresh)->setString("k", "v");
    auto written = (*fresh)->writePending();
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().localizedDescription().find("database or disk is full"), std::string::npos)
        << written.error().localizedDescription();
    // Lets go of the connection while the full disk is still in place, as the store must not
    // outlive it.
    fresh->reset();
  }
  EXPECT_EQ(listing(), before);
}

TEST_F(UserDefaultsTest, DamagedStoredValuesReadAsAbsent) {
  auto d = group();
  d->setString("k", "v");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "Preferences" / (std::string(kGroup) + ".sqlite")).c_str(), &db), SQLITE_OK);
  // Overwrites the value in each row through a second connection. The text is well-formed JSON
  // with a data tag, but "%%%" is not base64, so decoding the value is what fails.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE preferences SET value = '{\"data\": \"%%%\"}'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(d->objectForKey("k").has_value());
  EXPECT_TRUE(d->dictionaryRepresentation().empty());
  // A damaged row does not block its key: a new value replaces it.
  d->setString("k", "fresh");
  EXPECT_EQ(d->stringForKey("k"), "fresh");
}

TEST_F(UserDefaultsTest, KeysAreDataNotSql) {
  auto d = group();
  // Pasted into a statement, this key would close the string and drop the table. The second key
  // below shows that the table is still there and works.
  const std::string key = "x'); DROP TABLE preferences; --";
  d->setString(key, "v");
  d->setString("other", "w");
  EXPECT_TRUE(d->synchronize());
  EXPECT_EQ(group()->stringForKey(key), "v");
  EXPECT_EQ(group()->stringForKey("other"), "w");
}

// Writes `count` keys "<prefix><n>" and a shared key, each through a fresh store as the app does.
int writeKeys(const std::string& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    auto d = ns::UserDefaults::suite(kGroup);
    // The numbers are exit codes when this runs in a child process: 2 for a suite that did not
    // open, 3 for a write that failed, 0 for success.
    if (d == nullptr) return 2;
    d->setInteger(prefix + std::to_string(i), i);
    d->setString("last", prefix);
    if (!d->synchronize()) return 3;
  }
  return 0;
}

TEST_F(UserDefaultsTest, TwoProcessesWritingOneSuiteLoseNothing) {
  constexpr int kCount = 150;
  auto reader = group();  // opened before the writers, and kept open
  std::vector<pid_t> children;
  for (const char* prefix : {"a", "b"}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child opens its own stores, since an SQLite connection must not be used across a fork.
    // _exit skips destructors and exit handlers, so the child neither closes the reader's
    // inherited connection nor runs TearDown, which would delete the directory under the others.
    if (pid == 0) ::_exit(writeKeys(prefix, kCount));
    children.push_back(pid);
  }
  // The parent writes at the same time as its two children, which makes three writers.
  EXPECT_EQ(writeKeys("parent", kCount), 0);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this comes before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto all = reader->dictionaryRepresentation();
  // Three writers with 150 keys of their own and the shared "last": 3 * 150 + 1 = 451.
  EXPECT_EQ(all.size(), 3u * kCount + 1);
  for (const char* prefix : {"a", "b", "parent"}) {
    for (int i = 0; i < kCount; ++i) {
      EXPECT_EQ(reader->integerForKey(prefix + std::to_string(i)), i) << prefix << i;
    }
  }
  // Which writer came last is a matter of timing, so just the presence of the key is checked.
  EXPECT_TRUE(reader->stringForKey("last").has_value());
}

TEST(PropertyListTest, ConvertsFromAndToBridgeValues) {
  // The spelling decides the kind: 3 becomes an integer and 3.0 a real.
  auto p = PropertyList::fromValue(ns::Value::parse(R"({"s":"x","i":3,"d":3.0,"b":false,"a":[1,"y"]})"));
  ASSERT_TRUE(p.ok());
  const auto& dict = *p->dictionary();
  EXPECT_EQ(dict.at("i").kind(), PropertyList::Kind::Integer);
  EXPECT_EQ(dict.at("d").kind(), PropertyList::Kind::Real);
  EXPECT_EQ(dict.at("b").kind(), PropertyList::Kind::Boolean);
  // The keys stand in another order here; the comparison of objects does not depend on it.
  EXPECT_EQ(p->toValue(), ns::Value::parse(R"({"a":[1,"y"],"b":false,"d":3.0,"i":3,"s":"x"})"));

  // Null has no property list kind, so it is refused at the top and also deep inside an array.
  EXPECT_FALSE(PropertyList::fromValue(ns::Value(nullptr)).ok());
  EXPECT_FALSE(PropertyList::fromValue(ns::Value::parse(R"({"a":[1,null]})")).ok());

  // Data crosses as base64 text: the single byte 0xFF gives "/w==".
  EXPECT_EQ(PropertyList(ns::Data{0xFF}).toValue(), "/w==");
  EXPECT_EQ(PropertyList(ns::Date{5.5}).toValue(), 5.5);
  // JSON has no NaN, so it crosses as null.
  EXPECT_TRUE(PropertyList::real(std::nan("")).toValue().is_null());
}

}  // namespace
