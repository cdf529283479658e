#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace ns {

// A completion where the first call wins, for every answer that crosses between queues: the
// bridge's callbacks and promises, the notification centre's handlers, a delegate's completions.
//
// Copies share one answer. Only the first call reaches the handler; a later one goes to `again`
// (to be logged) and nowhere else. When the last copy goes away uncalled, `dropped` answers in its
// place through the handler, so whoever waits on the completion always hears exactly once. May be
// called from any thread; `dropped` runs on the thread that lets go of the last copy.
template <class... Args>
class OnceCompletion {
 public:
  using Handler = std::function<void(Args...)>;
  // Gives the default answer through the handler it is handed.
  using Dropped = std::function<void(const Handler&)>;
  using Again = std::function<void(const Args&...)>;

  OnceCompletion() = default;
  explicit OnceCompletion(Handler handler, Dropped dropped = nullptr, Again again = nullptr)
      : state_(std::make_shared<State>(std::move(handler), std::move(dropped), std::move(again))) {}

  // A completion whose default answer is the given arguments.
  static OnceCompletion answeringWhenDropped(Handler handler, Args... defaults) {
    return OnceCompletion(std::move(handler), [defaults...](const Handler& h) { h(defaults...); });
  }

  // True when this call was the one passed on.
  bool operator()(Args... args) const {
    if (!state_) return false;
    if (state_->answered.exchange(true)) {
      if (state_->again) state_->again(args...);
      return false;
    }
    if (state_->handler) state_->handler(std::forward<Args>(args)...);
    return true;
  }

  explicit operator bool() const { return state_ != nullptr; }
  // Whether some copy has been called (or the answer given up).
  bool answered() const { return state_ && state_->answered.load(); }

  // As a plain handler for an interface that takes one; copies of it still share the answer.
  Handler handler() const {
    return [completion = *this](Args... args) { (void)completion(std::forward<Args>(args)...); };
  }

 private:
  struct State {
    State(Handler h, Dropped d, Again a) : handler(std::move(h)), dropped(std::move(d)), again(std::move(a)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
      if (answered.exchange(true) || !dropped || !handler) return;
      dropped(handler);
    }
    Handler handler;
    Dropped dropped;
    Again again;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace ns
