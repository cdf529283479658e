#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <functional>
#include <memory>
#include <string>

namespace wk {

// The system's widget host for one widget of one family: it asks the provider for a timeline at
// start, again when the timeline's reload policy comes due on the device clock, and again when a
// reload request for the widget's kind is recorded in the device directory.
class WidgetHost {
 public:
  enum class Reason { initial, policy, reloadRequest };
  using Listener = std::function<void(const AnyTimeline&, Reason)>;
  // Told when the provider let a completion go unanswered: it could not make an entry now (its
  // data cannot be read). The host keeps what it shows and asks again after retryDelay.
  using NoAnswer = std::function<void(Reason)>;

  WidgetHost(WidgetConfiguration config, TimelineProviderContext context);
  ~WidgetHost();
  WidgetHost(const WidgetHost&) = delete;
  WidgetHost& operator=(const WidgetHost&) = delete;

  // Starts asking; the listener is called on the host's own queue for every timeline received,
  // `noAnswer` for every request the provider left unanswered.
  void start(Listener listener, NoAnswer noAnswer = nullptr);
  void stop();

  // The provider's other two questions, answered through the host's queue; `noEntry` when the
  // provider left the snapshot unanswered.
  void placeholder(std::function<void(AnyEntry)> done);
  void snapshot(std::function<void(AnyEntry)> done, std::function<void()> noEntry = nullptr);

  // How often recorded reload requests are looked for, in real seconds.
  static constexpr double pollInterval = 0.2;
  // The earliest a policy may bring the next request, so a date in the past cannot spin the host.
  static constexpr double minimumReloadDelay = 1.0;
  // After a request the provider left unanswered, device seconds until the next.
  static constexpr double retryDelay = 60.0;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

std::string_view reasonName(WidgetHost::Reason reason);

}  // namespace wk
