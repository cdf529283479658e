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

// The request record as a host reads it. `identity` is made afresh whenever a writer finds no
// usable record (first use, or a record emptied, damaged or removed), so sequence numbers that
// start again at 1 are never mistaken for ones already seen.
struct ReloadRecord {
  bool readable = false;  // false: no record, or none that can be read (now)
  std::string identity;
  std::vector<ReloadRequest> requests;  // oldest first (the latest few are kept)
  std::uint64_t latestSequence() const;
};
ReloadRecord readReloadRecord();

// The recorded requests, oldest first (the latest few are kept).
std::vector<ReloadRequest> recordedReloadRequests();

}  // namespace wk
