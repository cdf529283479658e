#include "platform/widgetkit/WidgetCenter.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace wk {
namespace fs = std::filesystem;
namespace {

constexpr size_t kKeptRequests = 32;

fs::path requestsPath() { return ns::Device::path("WidgetKit/reload-requests.json"); }

// Serialises writers of the request record across processes.
class RecordLock {
 public:
  RecordLock() : fd_(::open(ns::Device::path("WidgetKit/reload-requests.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~RecordLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  int fd_;
};

ns::Value readRecord() {
  std::ifstream in(requestsPath());
  if (!in) return ns::Value::object();
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = ns::json::parse(text.str());
  return parsed.ok() && parsed->is_object() ? std::move(parsed.value()) : ns::Value::object();
}

void record(const std::string& kind) {
  RecordLock lock;
  ns::Value current = readRecord();
  const ns::Value* list = ns::readArray(current, "requests");
  ns::Value requests = list ? *list : ns::Value::array();
  std::uint64_t sequence = ns::saturatingUInt64(ns::readNumber(current, "sequence").value_or(0)) + 1;
  requests.push_back({{"sequence", sequence}, {"kind", kind}, {"date", ns::Clock::now().secondsSince1970}});
  while (requests.size() > kKeptRequests) requests.erase(requests.begin());
  ns::Value next = {{"sequence", sequence}, {"requests", requests}};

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

std::vector<ReloadRequest> recordedReloadRequests() {
  std::vector<ReloadRequest> out;
  ns::Value current = readRecord();
  const ns::Value* list = ns::readArray(current, "requests");
  if (list == nullptr) return out;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    ReloadRequest r;
    r.sequence = ns::saturatingUInt64(ns::readNumber(item, "sequence").value_or(0));
    r.kind = ns::readString(item, "kind").value_or("");
    out.push_back(r);
  }
  return out;
}

}  // namespace wk
