#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace qmrk {

// A value with change notifications. Every write notifies, as a toolkit variable does, so a
// listener such as the sensitivity label runs after each write whoever made it; a control
// bound to the value compares before it updates itself, which ends any echo.
template <typename T>
class Observable {
 public:
  using Listener = std::function<void(const T&)>;

  explicit Observable(T initial = T{}) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const { return value_; }
  void set(T value) {
    value_ = std::move(value);
    // Copy: a listener may subscribe another one while we notify.
    const std::vector<Listener> listeners = listeners_;
    for (const Listener& listener : listeners) listener(value_);
  }
  void subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  T value_;
  std::vector<Listener> listeners_;
};

}  // namespace qmrk
