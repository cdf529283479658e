#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wk {

// Asks the widget host, which runs in another process, to rebuild timelines. A request is recorded
// in the device directory (WidgetKit/reload-requests.json) and returns at once; a running host
// notices it within a second.
class WidgetCenter {
 public:
  static WidgetCenter& shared();
  void reloadAllTimelines();
  void reloadTimelines(const std::string& kind);
};

struct ReloadRequest {
  std::uint64_t sequence = 0;
  std::string kind;  // empty: every kind
};

// The recorded requests, oldest first (the latest few are kept).
std::vector<ReloadRequest> recordedReloadRequests();

}  // namespace wk
