// Marks a call from page script into the program (a bridge slot) while it runs.
// A web view must not be deleted while its script is on the stack: whoever deletes
// a view asks Active() and defers the deletion to the event loop instead.
// GUI thread only.
#pragma once

#include <utility>

class PageCallScope {
 public:
  PageCallScope() { ++depth_; }
  ~PageCallScope() { --depth_; }
  PageCallScope(const PageCallScope&) = delete;
  PageCallScope& operator=(const PageCallScope&) = delete;

  // True while at least one page call runs (calls nest when a slot evaluates script).
  static bool Active() { return depth_ > 0; }

 private:
  static inline int depth_ = 0;
};

// Calls `method` of `target` with `args` as a page call; nothing when `target` is
// null (its window is gone).
template <typename Target, typename... Params, typename... Args>
void CallFromPage(Target* target, void (Target::*method)(Params...), Args&&... args) {
  PageCallScope scope;
  if (target) (target->*method)(std::forward<Args>(args)...);
}
