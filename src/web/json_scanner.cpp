/*
 * Finds where the first JSON value of a text ends and rejects bad syntax, one byte at a time and
 * without recursion. ScanValue feeds the bytes to a Scanner, whose next move depends on its
 * current state and on the innermost open container. A number is only known to be over when the
 * byte after it arrives, so the end of the text is played as a space. The decoder cuts the text at
 * the returned length and then walks it without checking the syntax again, so loosening a rule
 * here breaks its assumptions.
 */
#include "web/json_scanner.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "web/errors.h"

namespace web::json {
namespace {

// What a step tells the caller about the byte it consumed.
enum class Op { kContinue, kEndObject, kEndArray, kEnd, kError };

// Containers open at a point of the scan.
enum class Container : std::uint8_t { kObjectKey, kObjectValue, kArrayValue };

// A state records what has been read so far, and so what may follow. The number -1.5e+3 passes
// through kNeg, kOne, kDot, kDot0, kE, kESign and kE0.
enum class State {
  kBeginValue,
  kBeginValueOrEmpty,
  kBeginStringOrEmpty,
  kBeginString,
  kEndValue,
  kEndTop,
  kInString,
  kInStringEsc,
  kInStringEscU,
  kInStringEscU1,
  kInStringEscU12,
  kInStringEscU123,
  kNeg,
  kOne,
  kZero,
  kDot,
  kDot0,
  kE,
  kESign,
  kE0,
  kT,
  kTr,
  kTru,
  kF,
  kFa,
  kFal,
  kFals,
  kN,
  kNu,
  kNul,
  kError,
};

// The open containers. Bodies nest a few levels, which live in place; only deeper ones
// (up to kMaxNestingDepth) reach the heap.
class ContainerStack {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // Needs a non-empty stack. With 32 open containers the top is the last inline slot; with 33 it
  // is the first element of `deep_`.
  Container& back() { return size_ <= kInline ? inline_[size_ - 1] : deep_.back(); }
  void push_back(Container container) {
    if (size_ < kInline) {
      inline_[size_] = container;
    } else {
      deep_.push_back(container);
    }
    ++size_;
  }
  void pop_back() {
    --size_;
    // Tested after the decrement: going from 33 to 32 removes a heap entry, while going from 32 to
    // 31 just abandons an inline slot.
    if (size_ >= kInline) deep_.pop_back();
  }

 private:
  static constexpr std::size_t kInline = 32;
  std::array<Container, kInline> inline_{};
  std::vector<Container> deep_;
  std::size_t size_ = 0;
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
  // Meaningful only after Step has returned kError, which is when the byte and context are set.
  base::Error TakeError() const { return errors::JsonSyntax(error_byte_, error_context_); }

 private:
  Op Dispatch(State state, unsigned char c) {
    switch (state) {
      case State::kBeginValueOrEmpty:
        // Spaces must be handled before BeginValue, which would move to kBeginValue, where ']' is
        // refused, and "[ ]" would fail. A comma leads to kBeginValue for the same reason: "[1,]"
        // is an error.
        if (IsSpace(c)) return Op::kContinue;
        if (c == ']') return EndValue(c);
        return BeginValue(c);
      case State::kBeginValue: return BeginValue(c);
      case State::kBeginStringOrEmpty:
        if (IsSpace(c)) return Op::kContinue;
        if (c == '}') {
          // The top is still kObjectKey, under which EndValue accepts only ':'. Marking it as a
          // finished pair lets the '}' of an empty object close it.
          stack_.back() = Container::kObjectValue;
          return EndValue(c);
        }
        return BeginString(c);
      case State::kBeginString: return BeginString(c);
      case State::kEndValue: return EndValue(c);
      case State::kEndTop: return EndTop(c);
      case State::kInString:
        // Keys and values end alike; the top of the stack then tells EndValue whether ':' or a
        // separator must follow.
        if (c == '"') return Go(State::kEndValue);
        if (c == '\\') return Go(State::kInStringEsc);
        // Bytes from 0x80 up pass without a UTF-8 check; the decoder deals with them rune by rune.
        if (c < 0x20) return Error(c, errors::kInString);
        return Op::kContinue;
      case State::kInStringEsc:
        switch (c) {
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
          case '\\':
          case '/':
          case '"': return Go(State::kInString);
          case 'u': return Go(State::kInStringEscU);
          default: return Error(c, errors::kInEscape);
        }
      case State::kInStringEscU: return Hex(c, State::kInStringEscU1);
      case State::kInStringEscU1: return Hex(c, State::kInStringEscU12);
      case State::kInStringEscU12: return Hex(c, State::kInStringEscU123);
      case State::kInStringEscU123: return Hex(c, State::kInString);
      case State::kNeg:
        if (c == '0') return Go(State::kZero);
        if (c >= '1' && c <= '9') return Go(State::kOne);
        return Error(c, errors::kInNumber);
      case State::kOne:
        if (IsDigit(c)) return Op::kContinue;
        return Zero(c);
      // No digit may follow a leading zero. In an array "01" is an error, while at top level the
      // value ends after the 0 and the rest is ignored.
      case State::kZero: return Zero(c);
      case State::kDot:
        if (IsDigit(c)) return Go(State::kDot0);
        return Error(c, errors::kAfterDecimalPoint);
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
      case State::kT: return Literal(c, 'r', State::kTr, errors::kInTrueExpectingR);
      case State::kTr: return Literal(c, 'u', State::kTru, errors::kInTrueExpectingU);
      case State::kTru: return Literal(c, 'e', State::kEndValue, errors::kInTrueExpectingE);
      case State::kF: return Literal(c, 'a', State::kFa, errors::kInFalseExpectingA);
      case State::kFa: return Literal(c, 'l', State::kFal, errors::kInFalseExpectingL);
      case State::kFal: return Literal(c, 's', State::kFals, errors::kInFalseExpectingS);
      case State::kFals: return Literal(c, 'e', State::kEndValue, errors::kInFalseExpectingE);
      case State::kN: return Literal(c, 'u', State::kNu, errors::kInNullExpectingU);
      case State::kNu: return Literal(c, 'l', State::kNul, errors::kInNullExpectingL);
      case State::kNul: return Literal(c, 'l', State::kEndValue, errors::kInNullExpectingL);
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
      // The state is set before Push, because Push may fail on depth and its error state has to be
      // the one that stays.
      case '{': state_ = State::kBeginStringOrEmpty; return Push(c, Container::kObjectKey);
      case '[': state_ = State::kBeginValueOrEmpty; return Push(c, Container::kArrayValue);
      case '"': return Go(State::kInString);
      case '-': return Go(State::kNeg);
      case '0': return Go(State::kZero);
      case 't': return Go(State::kT);
      case 'f': return Go(State::kF);
      case 'n': return Go(State::kN);
      default:
        if (c >= '1' && c <= '9') return Go(State::kOne);
        return Error(c, errors::kLookingForValue);
    }
  }

  Op BeginString(unsigned char c) {
    if (IsSpace(c)) return Go(State::kBeginString);
    if (c == '"') return Go(State::kInString);
    return Error(c, errors::kLookingForKey);
  }

  // Handles the byte after a complete key or value. Numbers have no closing mark, so the byte that
  // ends one is passed on to here: in "[1,2]" the comma both ends the 1 and separates the
  // elements.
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
        return Error(c, errors::kAfterKey);
      case Container::kObjectValue:
        if (c == ',') {
          stack_.back() = Container::kObjectKey;
          return Go(State::kBeginString);
        }
        if (c == '}') {
          Pop();
          return Op::kEndObject;
        }
        return Error(c, errors::kAfterPair);
      case Container::kArrayValue:
        if (c == ',') return Go(State::kBeginValue);
        if (c == ']') {
          Pop();
          return Op::kEndArray;
        }
        return Error(c, errors::kAfterElement);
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
    return Error(c, errors::kInExponent);
  }

  Op Hex(unsigned char c, State next) {
    if (IsHex(c)) return Go(next);
    return Error(c, errors::kInHexEscape);
  }

  Op Literal(unsigned char c, unsigned char want, State next, std::string_view context) {
    if (c == want) return Go(next);
    return Error(c, context);
  }

  // Checks after pushing, so exactly kMaxNestingDepth open containers are accepted and one more
  // fails.
  Op Push(unsigned char c, Container container) {
    stack_.push_back(container);
    if (stack_.size() <= kMaxNestingDepth) return Op::kContinue;
    return Error(c, errors::kExceededDepth);
  }

  // The closing byte has been consumed by now, so a finished top-level value shows only at the
  // next step, which returns kEnd.
  void Pop() {
    stack_.pop_back();
    state_ = stack_.empty() ? State::kEndTop : State::kEndValue;
  }

  // Final for this scanner: each later step returns kError as well and leaves the recorded byte
  // and context alone.
  Op Error(unsigned char c, std::string_view context) {
    state_ = State::kError;
    error_byte_ = c;
    error_context_ = context;
    return Op::kError;
  }

  State state_ = State::kBeginValue;
  ContainerStack stack_;
  unsigned char error_byte_ = 0;
  // A view, so the context text must outlive the scanner.
  std::string_view error_context_;
};

}  // namespace

// The length counts leading spaces but nothing after the value: " 12 x" gives 3 and "{\"a\":1} x"
// gives 7.
base::Result<std::size_t> ScanValue(std::string_view text) {
  Scanner scanner;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (scanner.in_string()) {  // fast path over the bulk of string bytes
      while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++i;
      }
      // The text ended inside a string, so there is no byte left to step on; the code after the
      // loop reports it as truncated.
      if (i == text.size()) break;
    }
    switch (scanner.Step(static_cast<unsigned char>(text[i]))) {
      case Op::kContinue: break;
      case Op::kEnd:  // a scalar ends at the first byte after it
        return i;
      case Op::kEndObject:
      case Op::kEndArray:
        // Asks whether that bracket closed the outermost container. If not, the extra space leaves
        // the state at kEndValue, so the scan goes on undisturbed.
        if (scanner.Step(' ') == Op::kEnd) return i + 1;
        break;
      case Op::kError: return base::Fail(scanner.TakeError());
    }
  }
  // Completes a number that runs to the end, such as "12". For "tru" or "1." the space is refused,
  // but that refusal is not reported as a syntax error: the text falls through to the truncated
  // case.
  if (scanner.Step(' ') == Op::kEnd) return text.size();
  // Text of nothing but spaces, or of no bytes, counts as empty; one other byte makes it a value
  // cut short. Decode's contract gives the two separate error kinds.
  for (char c : text) {
    if (!IsSpace(static_cast<unsigned char>(c))) return base::Fail(errors::JsonTruncated());
  }
  return base::Fail(errors::JsonEmpty());
}

}  // namespace web::json
