/*
 * Keeps a reply's top-level keys in a sorted vector and renders them as compact JSON. The order of
 * the output comes from Set alone; the renderer walks the entries as they stand. RenderJson first
 * adds up an estimated size and reserves it, then appends keys and values, with every text passing
 * through AppendJsonString. Render sends the result through the Context and afterwards marks the
 * reply when "err" holds a text that isn't empty.
 */
#include "web/envelope.h"

#include <algorithm>
#include <array>

#include "web/utf8.h"

namespace web {
namespace {

// Bytes that need no escaping and can be copied in runs; a table, since the test runs
// for every byte of every reply.
constexpr std::array<bool, 256> MakePlainTable() {
  // Entries start false, so control bytes and everything from 0x80 up stay false and end a run.
  // 0x7F counts as plain.
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) {
    plain[b] = b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
  }
  return plain;
}
constexpr auto kPlain = MakePlainTable();

bool IsPlain(unsigned char b) { return kPlain[b]; }

// Bytes the rendering of `value` takes when nothing in it is escaped: the reply's buffer
// is sized once from it.
std::size_t PlainSize(const JsonObject& object) {
  // Two bytes for the braces; the 4 added per field covers two quotes, a colon and a comma.
  // {"a":true} is estimated at 2 + 5 + 20 = 27 bytes and takes 10.
  std::size_t size = 2;
  for (const auto& [key, value] : object.fields) {
    size += key.size() + 4;
    // 20 is the length of the longest int64 text, -9223372036854775808.
    if (const auto* text = std::get_if<std::string>(&value)) size += text->size() + 2;
    else size += 20;  // an int64 or a boolean
  }
  return size;
}

std::size_t PlainSize(const ReplyEnvelope::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return text->size() + 2;
  if (std::holds_alternative<bool>(value)) return 5;
  if (const auto* object = std::get_if<JsonObject>(&value)) return PlainSize(*object);
  std::size_t size = 2;
  for (const JsonObject& item : std::get<JsonArray>(value).items) size += PlainSize(item) + 1;
  return size;
}

void AppendValue(std::string& out, const JsonObject::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    AppendJsonString(out, *text);
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    out += std::to_string(*number);
  } else {
    out += std::get<bool>(value) ? "true" : "false";
  }
}

void AppendObject(std::string& out, const JsonObject& object) {
  out += '{';
  bool first = true;
  // Fields aren't sorted or checked for duplicates here: a key listed twice is written twice.
  for (const auto& [key, value] : object.fields) {
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, key);
    out += ':';
    AppendValue(out, value);
  }
  out += '}';
}

}  // namespace

void ReplyEnvelope::Set(std::string key, Value value) {
  if (values_.capacity() == 0) values_.reserve(4);  // most replies have two or three keys
  // Finds the first entry whose key is not less than `key`: either the match or the place where a
  // new entry keeps the order. With "data" and "msg" stored, "err" lands on "msg" and goes in
  // before it.
  auto at = std::ranges::lower_bound(values_, key, std::less<>(), &Entry::first);
  if (at != values_.end() && at->first == key) {
    at->second = std::move(value);
    return;
  }
  // Inserting shifts later entries and may reallocate, so a pointer obtained from Find must not be
  // kept across a Set that adds a key.
  values_.emplace(at, std::move(key), std::move(value));
}

const ReplyEnvelope::Value* ReplyEnvelope::Find(std::string_view key) const {
  auto at = std::ranges::lower_bound(values_, key, std::less<>(), &Entry::first);
  if (at == values_.end() || at->first != key) return nullptr;
  return &at->second;
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // The run is empty when `i` already stands on a byte that needs escaping; the append then adds
    // nothing.
    std::size_t run = i;
    while (run < text.size() && IsPlain(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    // The text may end with the run, so this must come before text[i] is read.
    if (i == text.size()) break;
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
      ++i;
      continue;
    }
    // Only bytes from 0x80 up get here, and a valid character there takes at least two bytes, so
    // size 1 means an invalid byte. Advancing by that one byte lets decoding resume at the next.
    utf8::Rune rune = utf8::DecodeRune(text, i);
    if (rune.size == 1) {
      out += "\\ufffd";
    } else if (rune.code == 0x2028 || rune.code == 0x2029) {
      out += rune.code == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(text.data() + i, rune.size);
    }
    i += rune.size;
  }
  out += '"';
}

std::string RenderJson(const ReplyEnvelope& envelope) {
  std::size_t size = 2;
  // Escapes aren't counted, so a text with many of them can still make the string grow later.
  for (const auto& [key, value] : envelope.values()) size += key.size() + 4 + PlainSize(value);
  std::string out;
  out.reserve(size);
  out += '{';
  bool first = true;
  for (const auto& [key, value] : envelope.values()) {
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, key);
    out += ':';
    if (const auto* text = std::get_if<std::string>(&value)) {
      AppendJsonString(out, *text);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
      out += *flag ? "true" : "false";
    } else if (const auto* object = std::get_if<JsonObject>(&value)) {
      AppendObject(out, *object);
    } else {
      out += '[';
      for (const JsonObject& item : std::get<JsonArray>(value).items) {
        // An item ends in '}', so a trailing '[' can only mean that no item has been written yet.
        if (out.back() != '[') out += ',';
        AppendObject(out, item);
      }
      out += ']';
    }
  }
  out += '}';
  return out;
}

void Render(Context& ctx, const ReplyEnvelope& envelope) {
  std::string content_type = std::move(ctx.reply().content_type);
  if (content_type.empty()) content_type = kJsonContentType;
  ctx.Write(200, std::move(content_type), RenderJson(envelope));
  // Told here, where "err" is known, so that nothing has to read the JSON back.
  if (const ReplyEnvelope::Value* err = envelope.Find("err")) {
    // A Value can hold other types under "err"; those, like an empty text, leave the reply
    // unmarked.
    const auto* text = std::get_if<std::string>(err);
    if (text != nullptr && !text->empty()) ctx.MarkErrReply();
  }
}

}  // namespace web
