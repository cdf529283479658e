/*
 * Passes widget reload requests between processes through a small JSON file in the device
 * directory. A writer takes a lock, reads the record, appends a numbered request and swaps the
 * whole file in by rename. Readers take no lock: the rename shows them either the old record or
 * the new one. Numbers go up by one within a record, and the record's identity says whether two
 * numbers can be compared.
 */
#include "platform/widgetkit/WidgetCenter.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

namespace wk {
namespace fs = std::filesystem;
namespace {

// With 32 held, the 33rd request pushes out the oldest, while the sequence goes on counting.
constexpr size_t kKeptRequests = 32;

fs::path requestsPath() { return ns::Device::path("WidgetKit/reload-requests.json"); }

// Serialises writers of the request record across processes.
class RecordLock {
 public:
  // The lock has a file of its own: each rename puts a new file at the record's path, so a lock on
  // the record itself would not hold back the next writer.
  RecordLock() : fd_(::open(ns::Device::path("WidgetKit/reload-requests.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~RecordLock() {
    // Closing the descriptor releases the flock, so record() unlocks on its early return too.
    if (fd_ >= 0) ::close(fd_);
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  int fd_;
};

// The record, or nothing when there is none or it cannot be read as one.
std::optional<ns::Value> readRecord() {
  std::ifstream in(requestsPath());
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = ns::json::parse(text.str());
  if (!parsed.ok() || !parsed->is_object() || !ns::readString(*parsed, "record")) return std::nullopt;
  return std::move(parsed.value());
}

void record(const std::string& kind) {
  RecordLock lock;
  // A record that is gone or damaged starts again under a new identity.
  ns::Value current = readRecord().value_or(ns::Value{{"record", ns::UUID().uuidString()}});
  const ns::Value* list = ns::readArray(current, "requests");
  ns::Value requests = list ? *list : ns::Value::array();
  // A missing number counts as 0, so a fresh record starts at 1 and one that stood at 41 goes on
  // to 42.
  std::uint64_t sequence = ns::saturatingUInt64(ns::readNumber(current, "sequence").value_or(0)) + 1;
  requests.push_back({{"sequence", sequence}, {"kind", kind}, {"date", ns::Clock::now().secondsSince1970}});
  while (requests.size() > kKeptRequests) requests.erase(requests.begin());
  ns::Value next = {{"record", current["record"]}, {"sequence", sequence}, {"requests", requests}};

  fs::path target = requestsPath();
  fs::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << next.dump() << '\n';
    if (!out) {
      ns::log("WidgetCenter: the reload request could not be recorded");
      return;
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) ns::log("WidgetCenter: the reload request could not be recorded");
}

}  // namespace

WidgetCenter& WidgetCenter::shared() {
  static WidgetCenter center;
  return center;
}

void WidgetCenter::reloadAllTimelines() { record(""); }

void WidgetCenter::reloadTimelines(const std::string& kind) { record(kind); }

std::uint64_t ReloadRecord::latestSequence() const {
  std::uint64_t latest = 0;
  for (const auto& r : requests) latest = std::max(latest, r.sequence);
  return latest;
}

ReloadRecord readReloadRecord() {
  ReloadRecord out;
  auto current = readRecord();
  if (!current) return out;
  // Set before the list is looked for, so a record with no requests still hands over its identity.
  out.readable = true;
  out.identity = ns::readString(*current, "record").value_or("");
  const ns::Value* list = ns::readArray(*current, "requests");
  if (list == nullptr) return out;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    ReloadRequest r;
    r.sequence = ns::saturatingUInt64(ns::readNumber(item, "sequence").value_or(0));
    r.kind = ns::readString(item, "kind").value_or("");
    out.requests.push_back(r);
  }
  return out;
}

std::vector<ReloadRequest> recordedReloadRequests() { return readReloadRecord().requests; }

}  // namespace wk
