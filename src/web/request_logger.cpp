/*
 * Times the rest of the middleware chain and prints one entry per request after the chain has
 * returned. The text logger gathers the facts in a LogLine, which AppendLogLine turns into
 * columns, the quoted target with its secret query values masked, and the handler's errors. The
 * JSON logger passes similar facts to its own formatter, but leaves the query out. The threads
 * share the table of masked keys, which is set before serving and loaded anew for each text line.
 */
#include "web/request_logger.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/compile.h>

#include "encoding/percent.h"
#include "encoding/quoted_text.h"
#include "web/append_numbers.h"
#include "web/client_address.h"
#include "web/console.h"
#include "web/duration_text.h"
#include "web/json_log.h"
#include "web/local_time.h"

namespace web {
namespace {

// The table of MaskQueryValuesOf, set once before the I/O threads read it.
std::atomic<const std::string_view*> masked_keys_data{nullptr};
// Zero until a table is set, which makes the reader's span empty whatever the pointer holds.
std::atomic<std::size_t> masked_keys_size{0};

constexpr std::string_view kReset = "\x1b[0m";

// 204 shows white on green, 304 dark grey on white and 404 dark grey on yellow; whatever is left,
// 1xx included, shows white on red.
std::string_view StatusColour(int status) {
  if (status >= 200 && status < 300) return "\x1b[97;42m";
  if (status >= 300 && status < 400) return "\x1b[90;47m";
  if (status >= 400 && status < 500) return "\x1b[90;43m";
  return "\x1b[97;41m";
}

// Names match exactly, so an unlisted or lower-case method gets the reset code and shows in the
// terminal's own colours.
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
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "µ" is C2 B5, where C2
  // adds one and B5 nothing.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Text wider than the column goes out whole and pushes the rest of the line to the right; nothing
// is cut.
void AppendRightAligned(std::string& out, std::string_view text, std::size_t width) {
  std::size_t count = CharacterCount(text);
  if (count < width) out.append(width - count, ' ');
  out += text;
}

// The method left-aligned in its column; fmt's width of text that is not ASCII counts
// wide characters twice.
void AppendMethod(std::string& out, std::string_view method) {
  constexpr std::size_t kWidth = 7;
  // A single byte from 0x80 up hands the method to fmt. Otherwise bytes equal columns and plain
  // padding will do: "GET" gets four spaces.
  for (char c : method) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:<7}"), method);
      return;
    }
  }
  out += method;
  if (method.size() < kWidth) out.append(kWidth - method.size(), ' ');
}

// Above one minute the elapsed time is cut to whole seconds.
std::chrono::nanoseconds LoggedElapsed(std::chrono::nanoseconds elapsed) {
  // 61.9 s becomes 61 s, while 59.9 s keeps its fraction.
  if (elapsed > std::chrono::minutes(1)) return std::chrono::floor<std::chrono::seconds>(elapsed);
  return elapsed;
}

// Printable ASCII other than the quote and the backslash: text that QuotedText leaves as
// it is.
bool QuotesUnchanged(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || b == '"' || b == '\\') return false;
  }
  return true;
}

// Folds A to Z alone, so the result does not depend on the locale and other bytes must match
// exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Whether the raw key of a query pair, decoded as the form decoder decodes it, is one of
// `keys`. A key that does not decode binds no field.
bool IsMaskedKey(std::string_view raw_key, std::span<const std::string_view> keys) {
  // Owns the text that `key` may view, so it has to live until the comparisons are done.
  std::optional<std::string> decoded;
  std::string_view key = raw_key;
  // Without "%" or "+" decoding would change nothing, so a plain key is compared without a string
  // of its own.
  if (raw_key.find_first_of("%+") != std::string_view::npos) {
    auto text = encoding::PercentDecode(raw_key, encoding::Plus::kSpace);
    if (!text) return false;
    decoded = std::move(*text);
    key = *decoded;
  }
  for (std::string_view masked : keys) {
    if (EqualsIgnoringCase(key, masked)) return true;
  }
  return false;
}

// `query` with the non-empty value of every pair whose key is in `keys` replaced by
// kMaskedQueryValue, every other byte as it was; nothing when no value is masked.
std::optional<std::string> MaskedQuery(std::string_view query,
                                       std::span<const std::string_view> keys) {
  std::optional<std::string> masked;
  std::size_t copied = 0;  // bytes of `query` already in `masked`
  std::size_t start = 0;
  // When no "&" is left, `end` is the query's size and `start` becomes one more, which ends the
  // loop.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    std::size_t eq = pair.find('=');
    // The first "=" splits the pair, so "k=a=b" has the value "a=b"; "k" and "k=" have nothing to
    // hide and stay as they are.
    if (eq != std::string_view::npos && eq + 1 < pair.size() &&
        IsMaskedKey(pair.substr(0, eq), keys)) {
      if (!masked) masked.emplace().reserve(query.size());
      std::size_t value_start = start + eq + 1;
      // With "k" masked in "a=1&k=xyz&b=2", value_start is 6 and `end` is 9: this appends
      // "a=1&k=", the mask follows, and `copied` moves to 9, so the tail "&b=2" is added after the
      // loop.
      masked->append(query.substr(copied, value_start - copied));
      masked->append(kMaskedQueryValue);
      copied = end;
    }
    start = end + 1;
  }
  if (masked) masked->append(query.substr(copied));
  return masked;
}

// The quoted path and query; only a target that needs escapes takes a string of its own.
void AppendQuotedTarget(std::string& out, std::string_view path, std::string_view query) {
  if (QuotesUnchanged(path) && QuotesUnchanged(query)) {
    out += '"';
    out += path;
    if (!query.empty()) {
      out += '?';
      out += query;
    }
    out += '"';
  } else if (query.empty()) {
    out += encoding::QuotedText(path);
  } else {
    // Path and query are joined before quoting so that one pair of quotes encloses both.
    std::string full;
    full.reserve(path.size() + 1 + query.size());
    full += path;
    full += '?';
    full += query;
    out += encoding::QuotedText(full);
  }
}

}  // namespace

std::string FormatLogLine(const LogLine& line, bool colour) {
  std::string out;
  AppendLogLine(out, line, colour);
  return out;
}

void AppendLogLine(std::string& out, const LogLine& line, bool colour) {
  std::string_view status_colour = colour ? StatusColour(line.status) : "";
  std::string_view method_colour = colour ? MethodColour(line.method) : "";
  std::string_view reset = colour ? kReset : "";

  out += "[WALLETD] ";
  AppendLocalTimeText(out, line.completed, " - ");
  out += " |";
  out += status_colour;
  if (line.status >= 100 && line.status <= 999) {
    // Not a C string: all five bytes are appended, so 200 gives the digits with a space on either
    // side.
    char status[5] = {' ', 0, 0, 0, ' '};
    WriteDigits(status + 1, static_cast<unsigned>(line.status), 3);
    out.append(status, sizeof(status));
  } else {
    // Also takes the 0 of a LogLine whose status was not set, padded to three columns.
    AppendNumbers(out, FMT_COMPILE(" {:3} "), line.status);
  }
  out += reset;
  out += "| ";
  DurationTextBuffer duration;
  AppendRightAligned(out, WriteDurationText(LoggedElapsed(line.elapsed), duration), 13);
  out += " | ";
  AppendRightAligned(out, line.client_address, 15);
  out += " |";
  out += method_colour;
  out += ' ';
  AppendMethod(out, line.method);
  out += ' ';
  out += reset;
  out += ' ';
  // Owns the masked text that AppendQuotedTarget is given as a view.
  std::optional<std::string> masked;
  if (!line.raw_query.empty() && !line.masked_keys.empty())
    masked = MaskedQuery(line.raw_query, line.masked_keys);
  AppendQuotedTarget(out, line.path, masked ? std::string_view(*masked) : line.raw_query);
  if (line.client_cn != nullptr) {
    out += " | cn=";
    out += encoding::QuotedText(*line.client_cn);
  }
  out += '\n';
  if (line.errors != nullptr) {
    for (std::size_t i = 0; i < line.errors->size(); ++i) {
      AppendNumbers(out, FMT_COMPILE("Error #{:02}: "), i + 1);
      out += (*line.errors)[i];
      out += '\n';
    }
  }
}

void MaskQueryValuesOf(std::span<const std::string_view> keys) {
  // The size is stored last, so on the first call a reader that sees it also sees the pointer. A
  // call during serving could pair the old size with the new pointer, which is why the table is
  // set beforehand.
  masked_keys_size.store(0);
  masked_keys_data.store(keys.data());
  masked_keys_size.store(keys.size());
}

bool ColourConsole(int fd, const char* term) {
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  // A pipe or a file is not a terminal, so output sent there carries no escape codes.
  return ::isatty(fd) == 1;
}

void RequestLogger(Context& ctx, const Next& next) {
  // Decided at the first request and kept for the life of the process, so a later change of TERM
  // has no effect.
  static const bool colour = ColourConsole(STDOUT_FILENO, std::getenv("TERM"));
  auto start = std::chrono::steady_clock::now();
  // An exception that leaves the chain skips the line, so a layer that turns exceptions into
  // replies belongs inside this one.
  next(ctx);
  auto end = std::chrono::steady_clock::now();

  const Request& request = ctx.request();
  // Borrows its path, query and errors from `ctx`, so it must be printed before this function
  // returns.
  LogLine line;
  line.completed = std::chrono::system_clock::now();
  line.status = ctx.reply().status;
  line.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start);
  line.client_address = ClientAddress(request);
  line.method = request.method;
  line.path = request.path;
  line.raw_query = request.raw_query;
  if (request.client_cn) line.client_cn = &*request.client_cn;
  // The size is loaded before the pointer, the reverse of the order in which MaskQueryValuesOf
  // stores them.
  std::size_t masked_count = masked_keys_size.load(std::memory_order_acquire);
  line.masked_keys = {masked_keys_data.load(std::memory_order_relaxed), masked_count};
  line.errors = &ctx.errors();
  PrintOutAppended([&](std::string& out) { AppendLogLine(out, line, colour); });
}

void JsonRequestLogger(Context& ctx, const Next& next) {
  // Must come before next(ctx), so that lines printed while the handler runs are already JSON.
  ctx.set_log_format(LogFormat::kJson);
  // The steady clock cannot be set back during a request; the system clock serves only for the
  // time shown.
  auto start = std::chrono::steady_clock::now();
  next(ctx);
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const Request& request = ctx.request();
  auto now = std::chrono::system_clock::now();
  PrintOutAppended([&](std::string& out) {
    AppendJsonRequestLine(
        out, now, {request.id, request.method, request.path}, ctx.reply().status, elapsed,
        ClientAddress(request), ctx.outcome(), ctx.errors(),
        request.client_cn ? std::optional<std::string_view>(*request.client_cn) : std::nullopt);
  });
}

}  // namespace web
