// The centre's file as other processes, a read-only device and a full disk leave it: a change that
// cannot be stored says so, and what is stored is read or the failure named.
#include "CentreFixture.h"

#include "platform/foundation/Log.h"
#include "platform/usernotifications/CentreStore.h"
#include "tests/foundation/FullDiskVfs.h"

#include <sqlite3.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace {

using centre_test::await;
using centre_test::CentreTest;

std::optional<ns::Error> setBadge(long count) {
  return await<std::optional<ns::Error>>(
      [count](auto done) { un::UNUserNotificationCenter::current().setBadgeCount(count, std::move(done)); });
}

std::optional<ns::Error> changeBadge(std::function<long(long)> change) {
  return await<std::optional<ns::Error>>([change](auto done) {
    un::UNUserNotificationCenter::current().updateBadgeCount(change, std::move(done));
  });
}

class CentreStorage : public CentreTest {
 public:
  using CentreTest::add;
  using CentreTest::authorise;
  using CentreTest::request;
  using CentreTest::settle;

  std::filesystem::path centreFile() const { return dir_ / "Notifications" / "centre.sqlite"; }
  // The centre of this process lets go of its file, as an app that quits; the next call opens it.
  void reopenLater() {
    ns::Device::setDirectory(dir_ / "elsewhere");
    (void)centre().badgeCount();
    ns::Device::setDirectory(dir_);
  }

 protected:
  void SetUp() override {
    CentreTest::SetUp();
    un::CentreStore::setBusyWaitForTesting(std::chrono::milliseconds(200));
  }
  void TearDown() override {
    un::CentreStore::setBusyWaitForTesting(std::chrono::milliseconds(10'000));
    CentreTest::TearDown();
  }
};

// Another process holds the write lock past the wait: the change fails with SQLite's reason, and
// neither the stored badge nor the application's number moves.
TEST_F(CentreStorage, ABadgeChangeThatCannotBeStoredCarriesTheFailure) {
  ASSERT_FALSE(setBadge(4));
  settle();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(centreFile().c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 10'000);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto set = setBadge(9);
  auto increment = changeBadge([](long current) { return current + 2; });
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  for (const auto& failure : {set, increment}) {
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->localizedDescription().find("database is locked"), std::string::npos)
        << failure->localizedDescription();
  }
  EXPECT_EQ(ui::UIApplication::sharedApplication().applicationIconBadgeNumber(), 4);
  EXPECT_EQ(centre().badgeCount(), 4);
  // The lock gone, the same change is stored.
  ASSERT_FALSE(changeBadge([](long current) { return current + 2; }));
  EXPECT_EQ(centre().badgeCount(), 6);
}

struct BadgeRangeCase {
  const char* name;
  std::function<void(CentreStorage&)> set;
  long expected;
};

void PrintTo(const BadgeRangeCase& row, std::ostream* os) { *os << row.name; }

class BadgeRange : public CentreStorage, public ::testing::WithParamInterface<BadgeRangeCase> {};

// Whatever sets the badge, it holds 0 to 2147483647.
TEST_P(BadgeRange, EveryPathKeepsTheBadgeWithinItsRange) {
  GetParam().set(*this);
  settle();
  EXPECT_EQ(centre().badgeCount(), GetParam().expected);
  EXPECT_EQ(ui::UIApplication::sharedApplication().applicationIconBadgeNumber(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BadgeRange,
    ::testing::Values(
        BadgeRangeCase{"SetPastTheTop", [](CentreStorage&) { EXPECT_FALSE(setBadge(3'000'000'000L)); },
                       un::UNUserNotificationCenter::kBadgeCountMax},
        BadgeRangeCase{"SetBelowZero", [](CentreStorage&) { EXPECT_FALSE(setBadge(-5)); }, 0},
        BadgeRangeCase{"ChangedPastTheTop",
                       [](CentreStorage&) {
                         EXPECT_FALSE(changeBadge([](long) { return std::numeric_limits<long>::max(); }));
                       },
                       un::UNUserNotificationCenter::kBadgeCountMax},
        BadgeRangeCase{"DeliveredWithAHugeBadge",
                       [](CentreStorage& test) {
                         ASSERT_TRUE(test.authorise());
                         auto r = CentreStorage::request("badged");
                         r.content.badge = 3'000'000'000LL;
                         EXPECT_FALSE(test.add(r));
                       },
                       un::UNUserNotificationCenter::kBadgeCountMax},
        BadgeRangeCase{"StoredOutOfRangeByAnotherProgram",
                       [](CentreStorage& test) {
                         ASSERT_FALSE(setBadge(1));
                         test.settle();
                         sqlite3* other = nullptr;
                         ASSERT_EQ(sqlite3_open(test.centreFile().c_str(), &other), SQLITE_OK);
                         sqlite3_busy_timeout(other, 10'000);
                         EXPECT_EQ(sqlite3_exec(other, "UPDATE meta SET value = '3000000000' WHERE key = 'badge'",
                                                nullptr, nullptr, nullptr),
                                   SQLITE_OK);
                         sqlite3_close(other);
                         test.reopenLater();
                       },
                       un::UNUserNotificationCenter::kBadgeCountMax}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A centre closed cleanly is read on a disk without room, and a change says the disk is full.
TEST_F(CentreStorage, AFullDiskReadsWhatIsStored) {
  ASSERT_TRUE(authorise());
  ASSERT_FALSE(add(request("later", after(3600))));
  ASSERT_FALSE(setBadge(3));
  settle();
  ns::Device::setDirectory(dir_ / "elsewhere");
  (void)centre().badgeCount();
  {
    FullDiskVfs full;
    ns::Device::setDirectory(dir_);
    auto listed = pending();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].identifier, "later");
    auto badge = centre().readBadgeCount();
    ASSERT_TRUE(badge.ok()) << badge.error().localizedDescription();
    EXPECT_EQ(*badge, 3);
    auto failed = setBadge(5);
    ASSERT_TRUE(failed.has_value());
    EXPECT_NE(failed->localizedDescription().find("database or disk is full"), std::string::npos)
        << failed->localizedDescription();
    ns::Device::setDirectory(dir_ / "elsewhere");  // no connection outlives the full disk
    (void)centre().badgeCount();
  }
}

// Binds the folder onto itself read-only, as a device the app may not write; root is bound too.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) why_ = std::strerror(errno);
  }
  ~ReadOnlyFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Empty when the folder is read-only now.
  const std::string& why() const { return why_; }
  bool makeWritable() {
    return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) == 0;
  }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string why_;
};

// An app started while its centre could not be written reads it, cannot deliver what is due, and
// once the folder can be written again delivers at its next try, as a busy centre would.
TEST_F(CentreStorage, ACentreReadOnlyAtStartIsWrittenOnceItCanBe) {
  ASSERT_TRUE(authorise());
  for (const char* id : {"soon-1", "soon-2"}) ASSERT_FALSE(add(request(id, after(30))));
  ASSERT_FALSE(add(request("later", after(7200))));
  settle();
  ns::Device::setDirectory(dir_ / "elsewhere");
  (void)centre().badgeCount();

  ReadOnlyFolder readOnly(dir_ / "Notifications");
  if (!readOnly.why().empty()) GTEST_SKIP() << "cannot bind the folder read-only here: " << readOnly.why();
  ns::LogCapture log;
  ns::Device::setDirectory(dir_);
  EXPECT_EQ(pending().size(), 3u);
  advance(30);
  EXPECT_TRUE(delivered().empty());
  EXPECT_EQ(pending().size(), 3u);
  EXPECT_TRUE(log.contains("readonly")) << ::testing::PrintToString(log.lines());

  ASSERT_TRUE(readOnly.makeWritable()) << std::strerror(errno);
  advance(60);  // the centre's next try after a delivery it could not write
  std::vector<std::string> shown;
  for (const auto& n : delivered()) shown.push_back(n.request.identifier);
  EXPECT_EQ(shown, (std::vector<std::string>{"soon-1", "soon-2"})) << ::testing::PrintToString(log.lines());
  ASSERT_EQ(pending().size(), 1u);
  ns::Device::setDirectory(dir_ / "elsewhere");  // lets go of the file before the folder goes
  (void)centre().badgeCount();
}

}  // namespace
