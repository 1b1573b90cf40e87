/*
 * Escapes text byte by byte for URLs and undoes such escapes. The two percent encoders share one
 * loop and differ in the predicate that picks the bytes to keep, while the query form has its own
 * loop because a space becomes "+". Decoding is lenient for paths, where a bad escape stays as
 * text, and strict for queries, where it drops the pair.
 */
#include "storeclient/url_encoding.h"

#include <optional>

#include "encoding/hex.h"
#include "encoding/percent.h"

namespace storeclient {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool KeepStrict(unsigned char c) {
  return IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

bool KeepComponent(unsigned char c) {
  return KeepStrict(c) || c == '!' || c == '*' || c == '\'' || c == '(' || c == ')';
}

void AppendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kUpperHex[c >> 4]);
  out.push_back(kUpperHex[c & 15]);
}

template <class Keep>
std::string Encode(std::string_view text, Keep keep) {
  std::string out;
  // A lower bound: the result is up to three times as long when every byte is escaped.
  out.reserve(text.size());
  // Unsigned bytes keep the table index in AppendEscaped within 0 to 15: 0xE9 gives 14 and 9, so
  // "%E9".
  for (unsigned char c : text) {
    if (keep(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

}  // namespace

std::string ComponentEncode(std::string_view text) { return Encode(text, KeepComponent); }

std::string StrictEncode(std::string_view text) { return Encode(text, KeepStrict); }

std::string QueryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (KeepStrict(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::string PathUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a "%" among the last two bytes is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = encoding::HexDigitValue(text[i + 1]);
      int lo = encoding::HexDigitValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // With the loop's own step this passes the whole escape, and decoded bytes are not scanned
        // again: "%2541" gives "%41", not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw_query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!raw_query.empty()) {
    std::string_view item = raw_query;
    if (auto amp = raw_query.find('&'); amp != std::string_view::npos) {
      item = raw_query.substr(0, amp);
      raw_query.remove_prefix(amp + 1);
    } else {
      raw_query = {};
    }
    // Tested before decoding, so a ";" written as "%3B" does not drop the pair.
    if (item.find(';') != std::string_view::npos) continue;
    if (item.empty()) continue;
    std::string_view name = item;
    std::string_view value;
    // The first "=" splits: "a=b=c" gives "a" and "b=c", and "a" alone gets an empty value.
    if (auto eq = item.find('='); eq != std::string_view::npos) {
      name = item.substr(0, eq);
      value = item.substr(eq + 1);
    }
    // A malformed escape makes the pair unreadable; the store drops such pairs too.
    auto decoded_name = encoding::PercentDecode(name, encoding::Plus::kSpace);
    auto decoded_value = encoding::PercentDecode(value, encoding::Plus::kSpace);
    if (!decoded_name || !decoded_value || decoded_name->empty()) continue;
    pairs.emplace_back(std::move(*decoded_name), std::move(*decoded_value));
  }
  return pairs;
}

}  // namespace storeclient
