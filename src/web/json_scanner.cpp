#include "web/json_scanner.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace web::json {
namespace {

// What a step tells the caller about the byte it consumed.
enum class Op { kContinue, kEndObject, kEndArray, kEnd, kError };

// Containers open at a point of the scan.
enum class Container : std::uint8_t { kObjectKey, kObjectValue, kArrayValue };

enum class State {
  kBeginValue, kBeginValueOrEmpty, kBeginStringOrEmpty, kBeginString, kEndValue, kEndTop,
  kInString, kInStringEsc, kInStringEscU, kInStringEscU1, kInStringEscU12, kInStringEscU123,
  kNeg, kOne, kZero, kDot, kDot0, kE, kESign, kE0,
  kT, kTr, kTru, kF, kFa, kFal, kFals, kN, kNu, kNul, kError,
};

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A byte-at-a-time JSON syntax machine; the states and their error contexts are those
// that callers of the service see in "err".
class Scanner {
 public:
  Op Step(unsigned char c) { return Dispatch(state_, c); }
  // Inside a string, bytes other than '"', '\\' and controls change nothing.
  bool in_string() const { return state_ == State::kInString; }
  std::string TakeError() { return std::move(error_); }

 private:
  Op Dispatch(State state, unsigned char c) {
    switch (state) {
      case State::kBeginValueOrEmpty:
        if (IsSpace(c)) return Op::kContinue;
        if (c == ']') return EndValue(c);
        return BeginValue(c);
      case State::kBeginValue: return BeginValue(c);
      case State::kBeginStringOrEmpty:
        if (IsSpace(c)) return Op::kContinue;
        if (c == '}') {
          stack_.back() = Container::kObjectValue;
          return EndValue(c);
        }
        return BeginString(c);
      case State::kBeginString: return BeginString(c);
      case State::kEndValue: return EndValue(c);
      case State::kEndTop: return EndTop(c);
      case State::kInString:
        if (c == '"') return Go(State::kEndValue);
        if (c == '\\') return Go(State::kInStringEsc);
        if (c < 0x20) return Error(c, "in string literal");
        return Op::kContinue;
      case State::kInStringEsc:
        switch (c) {
          case 'b': case 'f': case 'n': case 'r': case 't': case '\\': case '/': case '"':
            return Go(State::kInString);
          case 'u': return Go(State::kInStringEscU);
          default: return Error(c, "in string escape code");
        }
      case State::kInStringEscU: return Hex(c, State::kInStringEscU1);
      case State::kInStringEscU1: return Hex(c, State::kInStringEscU12);
      case State::kInStringEscU12: return Hex(c, State::kInStringEscU123);
      case State::kInStringEscU123: return Hex(c, State::kInString);
      case State::kNeg:
        if (c == '0') return Go(State::kZero);
        if (c >= '1' && c <= '9') return Go(State::kOne);
        return Error(c, "in numeric literal");
      case State::kOne:
        if (IsDigit(c)) return Op::kContinue;
        return Zero(c);
      case State::kZero: return Zero(c);
      case State::kDot:
        if (IsDigit(c)) return Go(State::kDot0);
        return Error(c, "after decimal point in numeric literal");
      case State::kDot0:
        if (IsDigit(c)) return Op::kContinue;
        if (c == 'e' || c == 'E') return Go(State::kE);
        return EndValue(c);
      case State::kE:
        if (c == '+' || c == '-') return Go(State::kESign);
        return ESign(c);
      case State::kESign: return ESign(c);
      case State::kE0:
        if (IsDigit(c)) return Op::kContinue;
        return EndValue(c);
      case State::kT: return Literal(c, 'r', State::kTr, "in literal true (expecting 'r')");
      case State::kTr: return Literal(c, 'u', State::kTru, "in literal true (expecting 'u')");
      case State::kTru: return Literal(c, 'e', State::kEndValue, "in literal true (expecting 'e')");
      case State::kF: return Literal(c, 'a', State::kFa, "in literal false (expecting 'a')");
      case State::kFa: return Literal(c, 'l', State::kFal, "in literal false (expecting 'l')");
      case State::kFal: return Literal(c, 's', State::kFals, "in literal false (expecting 's')");
      case State::kFals: return Literal(c, 'e', State::kEndValue, "in literal false (expecting 'e')");
      case State::kN: return Literal(c, 'u', State::kNu, "in literal null (expecting 'u')");
      case State::kNu: return Literal(c, 'l', State::kNul, "in literal null (expecting 'l')");
      case State::kNul: return Literal(c, 'l', State::kEndValue, "in literal null (expecting 'l')");
      case State::kError: return Op::kError;
    }
    return Op::kError;
  }

  Op Go(State next) {
    state_ = next;
    return Op::kContinue;
  }

  Op BeginValue(unsigned char c) {
    if (IsSpace(c)) return Go(State::kBeginValue);
    switch (c) {
      case '{':
        state_ = State::kBeginStringOrEmpty;
        return Push(c, Container::kObjectKey);
      case '[':
        state_ = State::kBeginValueOrEmpty;
        return Push(c, Container::kArrayValue);
      case '"': return Go(State::kInString);
      case '-': return Go(State::kNeg);
      case '0': return Go(State::kZero);
      case 't': return Go(State::kT);
      case 'f': return Go(State::kF);
      case 'n': return Go(State::kN);
      default:
        if (c >= '1' && c <= '9') return Go(State::kOne);
        return Error(c, "looking for beginning of value");
    }
  }

  Op BeginString(unsigned char c) {
    if (IsSpace(c)) return Go(State::kBeginString);
    if (c == '"') return Go(State::kInString);
    return Error(c, "looking for beginning of object key string");
  }

  Op EndValue(unsigned char c) {
    if (stack_.empty()) {
      state_ = State::kEndTop;
      return EndTop(c);
    }
    if (IsSpace(c)) return Go(State::kEndValue);
    switch (stack_.back()) {
      case Container::kObjectKey:
        if (c == ':') {
          stack_.back() = Container::kObjectValue;
          return Go(State::kBeginValue);
        }
        return Error(c, "after object key");
      case Container::kObjectValue:
        if (c == ',') {
          stack_.back() = Container::kObjectKey;
          return Go(State::kBeginString);
        }
        if (c == '}') {
          Pop();
          return Op::kEndObject;
        }
        return Error(c, "after object key:value pair");
      case Container::kArrayValue:
        if (c == ',') return Go(State::kBeginValue);
        if (c == ']') {
          Pop();
          return Op::kEndArray;
        }
        return Error(c, "after array element");
    }
    return Op::kError;
  }

  // After the top-level value only the end matters; what follows is never read.
  Op EndTop(unsigned char) { return Op::kEnd; }

  Op Zero(unsigned char c) {
    if (c == '.') return Go(State::kDot);
    if (c == 'e' || c == 'E') return Go(State::kE);
    return EndValue(c);
  }

  Op ESign(unsigned char c) {
    if (IsDigit(c)) return Go(State::kE0);
    return Error(c, "in exponent of numeric literal");
  }

  Op Hex(unsigned char c, State next) {
    if (IsHex(c)) return Go(next);
    return Error(c, "in \\u hexadecimal character escape");
  }

  Op Literal(unsigned char c, unsigned char want, State next, std::string_view context) {
    if (c == want) return Go(next);
    return Error(c, context);
  }

  Op Push(unsigned char c, Container container) {
    stack_.push_back(container);
    if (stack_.size() <= kMaxNestingDepth) return Op::kContinue;
    return Error(c, "exceeded max depth");
  }

  void Pop() {
    stack_.pop_back();
    state_ = stack_.empty() ? State::kEndTop : State::kEndValue;
  }

  Op Error(unsigned char c, std::string_view context) {
    state_ = State::kError;
    error_ = "invalid character ";
    error_ += QuoteChar(c);
    error_ += ' ';
    error_ += context;
    return Op::kError;
  }

  State state_ = State::kBeginValue;
  std::vector<Container> stack_;
  std::string error_;
};

void AppendUtf8(std::string& out, std::uint32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else {  // only U+0080..U+00FF reach here
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace

std::string QuoteChar(unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string out = "'";
  switch (c) {
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\v': out += "\\v"; break;
    case '\\': out += "\\\\"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else if ((c >= 0x80 && c <= 0xA0) || c == 0xAD) {
        // C1 controls, no-break space and soft hyphen are not printable.
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        AppendUtf8(out, c);
      }
  }
  out += '\'';
  return out;
}

base::Result<std::size_t> ScanValue(std::string_view text) {
  Scanner scanner;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (scanner.in_string()) {  // fast path over the bulk of string bytes
      while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++i;
      }
      if (i == text.size()) break;
    }
    switch (scanner.Step(static_cast<unsigned char>(text[i]))) {
      case Op::kContinue:
        break;
      case Op::kEnd:  // a scalar ends at the first byte after it
        return i;
      case Op::kEndObject:
      case Op::kEndArray:
        if (scanner.Step(' ') == Op::kEnd) return i + 1;
        break;
      case Op::kError:
        return base::Fail(scanner.TakeError());
    }
  }
  if (scanner.Step(' ') == Op::kEnd) return text.size();
  for (char c : text) {
    if (!IsSpace(static_cast<unsigned char>(c))) return base::Fail("unexpected EOF");
  }
  return base::Fail("EOF");
}

}  // namespace web::json
