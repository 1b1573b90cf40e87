/*
 * Stands in for the C++ runtime's throw entry point so that, while a scope is armed on the thread,
 * a throw first saves its return addresses in a thread-local buffer, which LastThrowFrames
 * exposes.
 */
#include "web/throw_trace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <typeinfo>

namespace web {
namespace {

constexpr int kMaxFrames = 64;

thread_local bool armed = false;
thread_local void* frames[kMaxFrames];
thread_local int frame_count = 0;

void RecordThrow() {
  if (!armed) return;
  frame_count = ::backtrace(frames, kMaxFrames);
}

}  // namespace

ThrowTraceScope::ThrowTraceScope() : outer_armed_(armed) {
  armed = true;
  // Drops earlier frames, including those an enclosing scope had recorded.
  frame_count = 0;
}

ThrowTraceScope::~ThrowTraceScope() { armed = outer_armed_; }

std::span<void* const> LastThrowFrames() {
  // Views the buffer itself, so this thread's next armed throw overwrites it.
  return {frames, static_cast<std::size_t>(frame_count > 0 ? frame_count : 0)};
}

}  // namespace web

// Wraps the C++ runtime's throw entry point: record the stack, then throw as usual.
extern "C" [[noreturn]] void __cxa_throw(void* exception, std::type_info* type,
                                         void (*destructor)(void*)) {
  using ThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));
  // RTLD_NEXT skips this definition, which would otherwise call itself.
  static const auto real_throw = reinterpret_cast<ThrowFunction>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  web::RecordThrow();
  real_throw(exception, type, destructor);
  __builtin_unreachable();
}
