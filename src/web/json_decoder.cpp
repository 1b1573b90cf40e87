#include "web/json_decoder.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "encoding/base64.h"
#include "web/errors.h"
#include "web/json_scanner.h"
#include "web/utf8.h"

namespace web::json {
namespace {

std::string_view TypeName(FieldKind kind) {
  switch (kind) {
    case FieldKind::kText: return "string";
    case FieldKind::kInt: return "int64";
    case FieldKind::kBool: return "bool";
    case FieldKind::kBytes: return "[]uint8";
    case FieldKind::kItems: return "array";
  }
  return "";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds a key for the case-insensitive match: ASCII letters, the Kelvin sign (K) and
// the long s (ſ) fold to lower-case ASCII; every other byte stays as it is.
std::string FoldKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else if (key.substr(i, 2) == "\xC5\xBF") {
      out += 's';
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

// Parses a JSON number literal as a signed 64-bit integer; no fraction or exponent.
std::optional<std::int64_t> ParseInt64(std::string_view literal) {
  bool negative = !literal.empty() && literal[0] == '-';
  if (negative) literal.remove_prefix(1);
  if (literal.empty()) return std::nullopt;
  std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  for (char c : literal) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative)
    return value == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(value);
  return static_cast<std::int64_t>(value);
}

// Parses a JSON number literal as one byte value 0..255.
std::optional<std::uint8_t> ParseByte(std::string_view literal) {
  if (literal.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : literal) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// Walks one syntactically valid JSON value (checked by ScanValue) and stores what fits.
class Decoder {
 public:
  Decoder(std::string_view text, std::string_view record_name, std::span<const FieldSlot> fields)
      : text_(text), record_name_(record_name), fields_(fields) {}

  base::Status Run() {
    SkipSpace();
    char c = text_[pos_];
    if (c == '{') {
      DecodeObject();
    } else if (c != 'n') {
      SaveError(errors::JsonNotAnObject(KindOf(c), record_name_));
    }
    if (first_error_) return base::Fail(std::move(*first_error_));
    return {};
  }

 private:
  static std::string_view KindOf(char c) {
    switch (c) {
      case '"': return "string";
      case '{': return "object";
      case '[': return "array";
      case 't':
      case 'f': return "bool";
      case 'n': return "null";
      default: return "number";
    }
  }

  void SaveError(base::Error error) {
    if (!first_error_) first_error_ = std::move(error);
  }

  void Mismatch(std::string_view value, const FieldSlot& field, std::string_view type) {
    if (first_error_) return;
    first_error_ = errors::JsonFieldMismatch(value, record_name_, field.json_key, type);
  }

  void NumberMismatch(std::string_view literal, const FieldSlot& field, std::string_view type) {
    if (first_error_) return;
    first_error_ = errors::JsonNumberMismatch(literal, record_name_, field.json_key, type);
  }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      ++pos_;
    }
  }

  // At the opening quote: the length of the string's text before its closing quote, the
  // first '"' not escaped (memchr finds candidates; the scanner checked the syntax).
  std::size_t RawStringLength() const {
    const std::size_t start = pos_ + 1;
    for (std::size_t at = start;; ++at) {
      at = text_.find('"', at);
      std::size_t backslashes = 0;  // the opening quote ends this walk
      while (text_[at - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return at - start;
    }
  }

  // At the opening quote; leaves `pos_` after the closing one.
  std::string ReadString() {
    std::string out;
    // Sized once (escapes only shrink valid text): a string that grew would leave copies of
    // a secret's first bytes in freed memory.
    out.reserve(RawStringLength());
    ++pos_;
    for (;;) {
      std::size_t run = pos_;
      while (run < text_.size()) {
        auto b = static_cast<unsigned char>(text_[run]);
        if (b == '"' || b == '\\' || b >= 0x80) break;
        ++run;
      }
      out.append(text_.substr(pos_, run - pos_));
      pos_ = run;
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        ReadEscape(out);
        continue;
      }
      utf8::Rune rune = utf8::DecodeRune(text_, pos_);
      utf8::AppendRune(out, rune.code);
      pos_ += rune.size;
    }
  }

  // Four hex digits at `at`, or -1.
  int ReadU4(std::size_t at) const {
    if (at + 6 > text_.size() || text_[at] != '\\' || text_[at + 1] != 'u') return -1;
    int value = 0;
    for (std::size_t k = 2; k < 6; ++k) {
      int digit = HexValue(text_[at + k]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  void ReadEscape(std::string& out) {
    char e = text_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      default: out += e; return;  // \\ \/ \"
    }
    pos_ -= 2;
    auto rune = static_cast<std::uint32_t>(ReadU4(pos_));
    pos_ += 6;
    if (rune >= 0xD800 && rune < 0xE000) {
      int low = ReadU4(pos_);
      if (rune < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
        rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
        pos_ += 6;
      } else {
        rune = utf8::kReplacement;  // a lone surrogate
      }
    }
    utf8::AppendRune(out, rune);
  }

  std::string_view ReadNumber() {
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
        break;
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // Skips any value without recursion; nesting depth is bounded by the scanner anyway.
  void SkipValue() {
    std::size_t depth = 0;
    do {
      SkipSpace();
      char c = text_[pos_];
      switch (c) {
        case '"': SkipString(); break;
        case '{':
        case '[':
          ++depth;
          ++pos_;
          break;
        case '}':
        case ']':
          --depth;
          ++pos_;
          break;
        case ',':
        case ':': ++pos_; break;
        default:
          while (pos_ < text_.size()) {
            char d = text_[pos_];
            if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\r' || d == '\n')
              break;
            ++pos_;
          }
      }
    } while (depth > 0);
  }

  void SkipString() {
    ++pos_;
    while (text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    ++pos_;
  }

  const FieldSlot* FindField(std::string_view key) {
    for (const auto& field : fields_) {
      if (field.json_key == key) return &field;
    }
    // Folded only when some key is not spelt exactly: callers mostly spell them so.
    if (folded_keys_.empty()) {
      folded_keys_.reserve(fields_.size());
      for (const auto& field : fields_) folded_keys_.push_back(FoldKey(field.json_key));
    }
    std::string folded = FoldKey(key);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (folded_keys_[i] == folded) return &fields_[i];
    }
    return nullptr;
  }

  void DecodeObject() {
    ++pos_;
    SkipSpace();
    if (text_[pos_] == '}') {
      ++pos_;
      return;
    }
    for (;;) {
      SkipSpace();
      std::string key = ReadString();
      SkipSpace();
      ++pos_;  // ':'
      SkipSpace();
      if (const FieldSlot* field = FindField(key)) {
        field->MarkCarried();
        DecodeField(*field);
      } else {
        SkipValue();
      }
      SkipSpace();
      if (text_[pos_++] == '}') return;  // else ','
    }
  }

  void DecodeField(const FieldSlot& field) {
    char c = text_[pos_];
    if (c == 'n') {
      pos_ += 4;
      if (field.kind == FieldKind::kBytes) field.bytes().reset();
      if (field.kind == FieldKind::kItems) field.items() = JsonItems(field.items().keep);
      return;
    }
    switch (field.kind) {
      case FieldKind::kText:
        if (c == '"') {
          field.text() = ReadString();
          return;
        }
        break;
      case FieldKind::kInt:
        if (c == '-' || (c >= '0' && c <= '9')) {
          std::string_view literal = ReadNumber();
          if (auto value = ParseInt64(literal)) {
            field.integer() = *value;
          } else {
            NumberMismatch(literal, field, "int64");
          }
          return;
        }
        break;
      case FieldKind::kBool:
        if (c == 't' || c == 'f') {
          field.flag() = c == 't';
          pos_ += c == 't' ? 4 : 5;
          return;
        }
        break;
      case FieldKind::kItems:
        if (c == '[') {
          DecodeItems(field.items());
          return;
        }
        break;
      case FieldKind::kBytes:
        if (c == '"') {
          if (DecodeRawBase64(field)) return;
          std::string encoded = ReadString();
          auto decoded = encoding::Base64Decode(encoded);
          if (decoded) {
            field.bytes() = std::move(*decoded);
          } else {
            // Bad input in a complete body, whatever the decoder calls it: the binder reads
            // the empty and truncated kinds as "the body did not fit in memory".
            SaveError(
                base::Error(base::ErrorKind::kInvalidInput, std::move(decoded).error().text()));
          }
          return;
        }
        if (c == '[') {
          DecodeByteArray(field);
          return;
        }
        break;
    }
    Mismatch(KindOf(c), field, TypeName(field.kind));
    SkipValue();
  }

  // At the opening quote of a Base64 text: decodes it where it lies when it holds no
  // escape (it reads the same then) and decodes, leaving `pos_` after the closing quote.
  // Otherwise leaves all to the careful path, whose failure texts count the read string.
  bool DecodeRawBase64(const FieldSlot& field) {
    const std::string_view raw = text_.substr(pos_ + 1, RawStringLength());
    if (raw.find('\\') != std::string_view::npos) return false;
    auto decoded = encoding::Base64Decode(raw);
    if (!decoded) return false;
    field.bytes() = std::move(*decoded);
    pos_ += raw.size() + 2;
    return true;
  }

  // Keeps each element's text; a later duplicate key replaces the earlier list.
  void DecodeItems(JsonItems& items) {
    items = JsonItems(items.keep);
    items.present = true;
    ++pos_;
    SkipSpace();
    if (text_[pos_] == ']') {
      ++pos_;
      return;
    }
    for (;;) {
      SkipSpace();
      const std::size_t start = pos_;
      SkipValue();
      if (items.texts.size() < items.keep) items.texts.push_back(text_.substr(start, pos_ - start));
      ++items.count;
      SkipSpace();
      if (text_[pos_++] == ']') return;  // else ','
    }
  }

  void DecodeByteArray(const FieldSlot& field) {
    base::Bytes out;
    ++pos_;
    SkipSpace();
    if (text_[pos_] == ']') {
      ++pos_;
      field.bytes() = std::move(out);
      return;
    }
    for (;;) {
      SkipSpace();
      char c = text_[pos_];
      std::uint8_t value = 0;
      if (c == '-' || (c >= '0' && c <= '9')) {
        std::string_view literal = ReadNumber();
        if (auto parsed = ParseByte(literal)) {
          value = *parsed;
        } else {
          NumberMismatch(literal, field, "uint8");
        }
      } else if (c == 'n') {
        pos_ += 4;
      } else {
        Mismatch(KindOf(c), field, "uint8");
        SkipValue();
      }
      out.push_back(value);
      SkipSpace();
      if (text_[pos_++] == ']') break;  // else ','
    }
    field.bytes() = std::move(out);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view record_name_;
  std::span<const FieldSlot> fields_;
  std::vector<std::string> folded_keys_;
  std::optional<base::Error> first_error_;
};

}  // namespace

base::Status Decode(std::string_view text, std::string_view record_name,
                    std::span<const FieldSlot> fields) {
  BASE_ASSIGN_OR_RETURN(std::size_t end, ScanValue(text));
  return Decoder(text.substr(0, end), record_name, fields).Run();
}

}  // namespace web::json
