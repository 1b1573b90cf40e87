// Remembers where the last exception of this thread was thrown, so that the recovery
// report shows the failing frames rather than those of the catch block.
#pragma once

#include <span>

namespace web {

// While armed on a thread, every throw on it records its call stack (return addresses).
// Arming costs nothing; recording happens only for exceptions, which are unexpected here.
// Scopes nest: a request that a pool thread runs between the items of another (web::RunItems)
// leaves the outer one armed.
class ThrowTraceScope {
 public:
  ThrowTraceScope();
  ~ThrowTraceScope();
  ThrowTraceScope(const ThrowTraceScope&) = delete;
  ThrowTraceScope& operator=(const ThrowTraceScope&) = delete;

 private:
  bool outer_armed_;
};

// The frames recorded by the last throw inside the current scope; empty when none was
// recorded (for example when the runtime threw without passing through the hook).
std::span<void* const> LastThrowFrames();

}  // namespace web
