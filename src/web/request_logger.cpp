#include "web/request_logger.h"

#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "encoding/quoted_text.h"
#include "web/client_address.h"
#include "web/console.h"
#include "web/duration_text.h"
#include "web/json_log.h"
#include "web/local_time.h"

namespace web {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

std::string_view StatusColour(int status) {
  if (status >= 200 && status < 300) return "\x1b[97;42m";
  if (status >= 300 && status < 400) return "\x1b[90;47m";
  if (status >= 400 && status < 500) return "\x1b[90;43m";
  return "\x1b[97;41m";
}

std::string_view MethodColour(std::string_view method) {
  if (method == "GET") return "\x1b[97;44m";
  if (method == "POST") return "\x1b[97;46m";
  if (method == "PUT") return "\x1b[90;43m";
  if (method == "DELETE") return "\x1b[97;41m";
  if (method == "PATCH") return "\x1b[97;42m";
  if (method == "HEAD") return "\x1b[97;45m";
  if (method == "OPTIONS") return "\x1b[90;47m";
  return kReset;
}

// Characters, not bytes: the widths of the line count "µ" once.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

void AppendRightAligned(fmt::memory_buffer& out, std::string_view text, std::size_t width) {
  for (std::size_t n = CharacterCount(text); n < width; ++n) out.push_back(' ');
  out.append(text);
}

// Above one minute the elapsed time is cut to whole seconds.
std::chrono::nanoseconds LoggedElapsed(std::chrono::nanoseconds elapsed) {
  if (elapsed > std::chrono::minutes(1)) return std::chrono::floor<std::chrono::seconds>(elapsed);
  return elapsed;
}

}  // namespace

std::string FormatLogLine(const LogLine& line, bool colour) {
  std::string_view status_colour = colour ? StatusColour(line.status) : "";
  std::string_view method_colour = colour ? MethodColour(line.method) : "";
  std::string_view reset = colour ? kReset : "";

  fmt::memory_buffer out;
  auto it = std::back_inserter(out);
  fmt::format_to(it, "[WALLETD] {} |{} {:3} {}| ", LocalTimeText(line.completed, " - "),
                 status_colour, line.status, reset);
  AppendRightAligned(out, DurationText(LoggedElapsed(line.elapsed)), 13);
  out.append(std::string_view(" | "));
  AppendRightAligned(out, line.client_address, 15);
  fmt::format_to(it, " |{} {:<7} {} ", method_colour, line.method, reset);
  if (line.raw_query.empty()) {
    out.append(encoding::QuotedText(line.path));
  } else {
    std::string full(line.path);
    full += '?';
    full += line.raw_query;
    out.append(encoding::QuotedText(full));
  }
  out.push_back('\n');
  if (line.errors != nullptr) {
    for (std::size_t i = 0; i < line.errors->size(); ++i) {
      fmt::format_to(it, "Error #{:02}: {}\n", i + 1, (*line.errors)[i]);
    }
  }
  return fmt::to_string(out);
}

bool ColourConsole(int fd, const char* term) {
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return ::isatty(fd) == 1;
}

void RequestLogger(Context& ctx, const Next& next) {
  static const bool colour = ColourConsole(STDOUT_FILENO, std::getenv("TERM"));
  auto start = std::chrono::steady_clock::now();
  next(ctx);
  auto end = std::chrono::steady_clock::now();

  const Request& request = ctx.request();
  std::string client = ClientAddress(request);
  LogLine line;
  line.completed = std::chrono::system_clock::now();
  line.status = ctx.reply().status;
  line.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start);
  line.client_address = client;
  line.method = request.method;
  line.path = request.path;
  line.raw_query = request.raw_query;
  line.errors = &ctx.errors();
  PrintOut(FormatLogLine(line, colour));
}

void JsonRequestLogger(Context& ctx, const Next& next) {
  ctx.set_log_format(LogFormat::kJson);
  auto start = std::chrono::steady_clock::now();
  next(ctx);
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const Request& request = ctx.request();
  PrintOut(FormatJsonRequestLine(std::chrono::system_clock::now(), {request.id, request.method, request.path},
                                 ctx.reply().status, elapsed, ClientAddress(request), ctx.outcome(),
                                 ctx.errors()));
}

}  // namespace web
