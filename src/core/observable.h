#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace qmrk {

// A value with change notifications. Every write notifies, as a toolkit variable does, so a
// listener such as the sensitivity label runs after each write whoever made it; a control
// bound to the value compares before it updates itself, which ends any echo.
template <typename T>
class Observable {
 public:
  using Listener = std::function<void(const T&)>;
  // Names one listener for unsubscribe(); 0 is never one.
  using Subscription = std::uint64_t;

  explicit Observable(T initial = T{}) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const { return value_; }
  void set(T value) {
    value_ = std::move(value);
    // Copy: a listener may subscribe or unsubscribe one while we notify.
    const std::map<Subscription, Listener> listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
      if (listeners_.contains(id)) listener(value_);
    }
  }
  // Listeners run in the order they subscribed.
  Subscription subscribe(Listener listener) {
    const Subscription id = next_id_++;
    listeners_.emplace(id, std::move(listener));
    return id;
  }
  // A listener that is gone is never called again; an unknown id is ignored.
  void unsubscribe(Subscription id) { listeners_.erase(id); }

 private:
  T value_;
  std::map<Subscription, Listener> listeners_;
  Subscription next_id_ = 1;
};

}  // namespace qmrk
