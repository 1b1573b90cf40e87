/*
 * Turns whatever the rest of a middleware chain throws into a report on standard error. Recovery
 * sorts the exception by type, and Recover then sorts system errors by code. A broken connection
 * is reported with the request head and attached to the context, its reply left untouched, while
 * the other failures are reported with a stack trace and get an empty 500. The context's log
 * format decides between red text and a JSON object; both go out through PrintErr.
 */
#include "web/recovery.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <boost/stacktrace.hpp>
#include <boost/system/system_error.hpp>

#include "web/console.h"
#include "web/json_log.h"
#include "web/local_time.h"
#include "web/throw_trace.h"

namespace web {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Every report: two line feeds, red, the date and time, the text, a closing line feed.
void WriteReport(std::string_view text) {
  std::string report = "\n\n\x1b[31m";
  report += LocalTimeText(std::chrono::system_clock::now(), " ");
  report += ' ';
  report += text;
  // Both text reports end with kReset, so this line feed is added after the colour has been
  // switched back.
  if (!report.ends_with('\n')) report += '\n';
  PrintErr(report);
}

std::string StackTraceText() {
  // When a catch clause gets here, the frames that threw are already unwound, and a trace taken
  // now would show the reporting code. The frames recorded at the throw are therefore preferred,
  // and the current stack is the fallback when there are none.
  std::span<void* const> recorded = LastThrowFrames();
  if (recorded.empty()) return boost::stacktrace::to_string(boost::stacktrace::stacktrace());
  std::string text;
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    boost::stacktrace::frame frame(recorded[i]);
    text += fmt::format("{:2}# {}\n", i, boost::stacktrace::to_string(frame));
  }
  return text;
}

// In the json format a report is one object tied to its request; the request's head, which
// may carry secrets in its query, stays out of it.
void WriteJsonReport(const Context& ctx, std::string_view text, std::string_view stack = {}) {
  const Request& request = ctx.request();
  PrintErr(FormatJsonTextLine(std::chrono::system_clock::now(),
                              {request.id, request.method, request.path}, text, stack));
}

void ReportPanic(Context& ctx, std::string_view what) {
  if (ctx.log_format() == LogFormat::kJson) {
    WriteJsonReport(ctx, fmt::format("panic recovered: {}", what), StackTraceText());
  } else {
    WriteReport(fmt::format("[Recovery] {} panic recovered:\n{}\n{}{}",
                            LocalTimeText(std::chrono::system_clock::now(), " - "), what,
                            StackTraceText(), kReset));
  }
  ctx.MarkPanic();
  // The handler's own reply, if any, is dropped: a half-done request must not look done.
  ctx.Write(500, "", "");
  // Fields the handler set before it threw would otherwise be sent along with the 500.
  ctx.reply().headers.clear();
}

void ReportBrokenConnection(Context& ctx, std::string_view what) {
  if (ctx.log_format() == LogFormat::kJson) {
    WriteJsonReport(ctx, what);
  } else {
    WriteReport(fmt::format("{}\n{}{}", what, RequestHeadText(ctx.request()), kReset));
  }
  // The text is copied because `what` points into the exception, which may be gone once its catch
  // clause ends.
  ctx.AttachError(std::string(what));
}

void Recover(Context& ctx, std::string_view what, const std::error_code& code) {
  if (IsBrokenConnection(code)) {
    ReportBrokenConnection(ctx, what);
  } else {
    ReportPanic(ctx, what);
  }
}

}  // namespace

bool IsBrokenConnection(const std::error_code& code) {
  // Comparing with std::errc tests for an equivalent condition, so a system-category EPIPE matches
  // as well as a generic one.
  return code == std::errc::broken_pipe || code == std::errc::connection_reset;
}

std::string RequestHeadText(const Request& request) {
  std::string head = request.method + " " + request.target + " " + request.version + "\r\n";
  for (const Header& field : request.headers.fields()) {
    head += field.name;
    head += ": ";
    head += EqualsIgnoreCase(field.name, "Authorization") ? std::string_view("*")
                                                          : std::string_view(field.value);
    head += "\r\n";
  }
  head += "\r\n";
  return head;
}

void Recovery(Context& ctx, const Next& next) {
  // Declared outside the try block so that it is still alive while the catch clauses build their
  // stack trace; inside, unwinding would destroy it first.
  ThrowTraceScope trace_scope;
  // Both system_error types derive from std::exception, so their clauses must stay ahead of the
  // general one, or a broken pipe would be reported as a panic.
  try {
    next(ctx);
  } catch (const std::system_error& e) {
    Recover(ctx, e.what(), e.code());
  } catch (const boost::system::system_error& e) {
    Recover(ctx, e.what(), e.code());
  } catch (const std::exception& e) {
    ReportPanic(ctx, e.what());
  } catch (...) {
    ReportPanic(ctx, "unknown exception");
  }
}

}  // namespace web
