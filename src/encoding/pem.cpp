#include "encoding/pem.h"

#include <algorithm>

#include "encoding/base64.h"

namespace encoding {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::size_t kLineWidth = 64;

// One line of `text` from `start`: its content without the LF, and where the next line
// starts (text.size() at the end).
struct Line {
  std::string_view content;
  std::size_t next = 0;
};

Line LineAt(std::string_view text, std::size_t start) {
  std::size_t lf = text.find('\n', start);
  if (lf == std::string_view::npos) return {text.substr(start), text.size()};
  return {text.substr(start, lf - start), lf + 1};
}

// A line as the reader compares it: one CR before the LF dropped, then trailing spaces
// and tabs.
std::string_view Trimmed(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

bool IsBodySpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsBase64Symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// Searches made on behalf of successive candidates, whose start positions only grow.
// Each remembers its last answer, so that hostile text (thousands of BEGIN lines) is
// scanned a bounded number of times in total.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Start of the first line at or after the line start `from` that begins with
  // "-----END ", or npos.
  std::size_t NextEndLine(std::size_t from) {
    if (text_.substr(from).starts_with(kEnd)) return from;
    // The last answer holds for any later `from` that has not yet passed it.
    bool cached = searched_ && from >= searched_from_ &&
                  (end_found_ == std::string_view::npos || end_found_ > from);
    if (!cached) {
      std::size_t hit = text_.find("\n-----END ", from);
      searched_ = true;
      searched_from_ = from;
      end_found_ = hit == std::string_view::npos ? hit : hit + 1;
    }
    return end_found_;
  }

  // The first line start at or after the line start `from` whose line holds no colon.
  std::size_t SkipHeaders(std::size_t from) {
    if (from >= headers_from_ && from <= headers_to_) return headers_to_;
    std::size_t pos = from;
    while (pos < text_.size()) {
      Line line = LineAt(text_, pos);
      if (line.content.find(':') == std::string_view::npos) break;
      pos = line.next;
    }
    headers_from_ = from;
    headers_to_ = pos;
    return pos;
  }

  // Candidates whose headers end at the same line share one body: a body found bad once
  // is not read again.
  bool KnownBadBody(std::size_t body_start) const { return body_start == bad_body_; }
  void MarkBadBody(std::size_t body_start) { bad_body_ = body_start; }

 private:
  std::string_view text_;
  std::size_t bad_body_ = std::string_view::npos;
  bool searched_ = false;
  std::size_t searched_from_ = 0;
  std::size_t end_found_ = std::string_view::npos;
  std::size_t headers_from_ = std::string_view::npos;
  std::size_t headers_to_ = 0;
};

// The block whose BEGIN line starts at `begin`, if it is a good one.
std::optional<PemBlock> TryBlock(std::string_view text, std::size_t begin, Scanner& scanner) {
  Line begin_line = LineAt(text, begin);
  std::string_view type_line = Trimmed(begin_line.content);
  if (type_line.size() < kBegin.size() + kDashes.size() || !type_line.ends_with(kDashes)) {
    return std::nullopt;
  }
  std::string_view label =
      type_line.substr(kBegin.size(), type_line.size() - kBegin.size() - kDashes.size());
  if (begin_line.next >= text.size()) return std::nullopt;

  std::size_t body_start = scanner.SkipHeaders(begin_line.next);
  std::size_t end_line = scanner.NextEndLine(body_start);
  if (end_line == std::string_view::npos) return std::nullopt;
  std::string_view end_text = Trimmed(LineAt(text, end_line).content);
  std::string_view trailer = end_text.substr(std::min(end_text.size(), kEnd.size()));
  if (end_text.size() < kEnd.size() || trailer.size() != label.size() + kDashes.size() ||
      !trailer.starts_with(label) || !trailer.ends_with(kDashes)) {
    return std::nullopt;
  }

  if (scanner.KnownBadBody(body_start)) return std::nullopt;
  // Gather the Base64 symbols; stop at the first byte that cannot belong to the body, so
  // that a candidate whose body runs into the next BEGIN line costs only up to that line.
  std::size_t count = 0;
  bool blanks = false;  // spaces or tabs, which the Base64 decoder does not skip
  for (std::size_t i = body_start; i < end_line; ++i) {
    char c = text[i];
    if (IsBodySpace(c)) {
      blanks = blanks || c == ' ' || c == '\t';
      continue;
    }
    if (!IsBase64Symbol(c)) {
      scanner.MarkBadBody(body_start);
      return std::nullopt;
    }
    ++count;
  }
  // The decoder skips line breaks itself: a body of symbols and line breaks alone, as
  // every writer makes them, is decoded where it lies.
  std::string_view body = text.substr(body_start, end_line - body_start);
  // The symbols and the body may be a private key: both live in wiped holders, sized before
  // they are filled so that no discarded buffer keeps a copy.
  base::SecretText symbols;
  if (blanks) {
    symbols.value().reserve(count);
    for (char c : body) {
      if (!IsBodySpace(c)) symbols.value().push_back(c);
    }
    body = symbols.text();
  }
  PemBlock block{std::string(label), {}};
  if (!AppendBase64Decoded(block.body.value(), body).has_value()) {
    scanner.MarkBadBody(body_start);
    return std::nullopt;
  }
  return block;
}

}  // namespace

std::string PemEncode(std::string_view label, base::ByteView body) {
  // Each line holds the Base64 of kLineBytes bytes. The text is written straight into one
  // buffer of its final size, so a private key's text leaves no copies behind.
  constexpr std::size_t kLineBytes = kLineWidth / 4 * 3;
  const std::size_t lines = (body.size() + kLineBytes - 1) / kLineBytes;
  std::string out;
  out.reserve(kBegin.size() + kEnd.size() + 2 * (label.size() + kDashes.size() + 1) +
              Base64Size(body.size()) + lines);
  out.append(kBegin).append(label).append(kDashes).push_back('\n');
  for (std::size_t i = 0; i < body.size(); i += kLineBytes) {
    AppendBase64(out, body.subspan(i, std::min(kLineBytes, body.size() - i)));
    out.push_back('\n');
  }
  out.append(kEnd).append(label).append(kDashes).push_back('\n');
  return out;
}

std::optional<PemBlock> PemDecode(std::string_view text) {
  Scanner scanner(text);
  std::size_t pos = 0;
  if (!text.starts_with(kBegin)) {
    pos = text.find("\n-----BEGIN ");
    if (pos != std::string_view::npos) ++pos;
  }
  while (pos != std::string_view::npos) {
    if (auto block = TryBlock(text, pos, scanner)) return block;
    std::size_t next = text.find("\n-----BEGIN ", pos);
    pos = next == std::string_view::npos ? next : next + 1;
  }
  return std::nullopt;
}

}  // namespace encoding
