#include "web/envelope.h"

#include "web/utf8.h"

namespace web {
namespace {

// Bytes that need no escaping and can be copied in runs.
constexpr bool IsPlain(unsigned char b) {
  return b >= 0x20 && b < 0x80 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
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

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && IsPlain(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.data() + i, run - i);
    i = run;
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
  std::string out;
  out.reserve(128);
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
  std::string content_type = ctx.reply().content_type;
  if (content_type.empty()) content_type = kJsonContentType;
  ctx.Write(200, std::move(content_type), RenderJson(envelope));
  // Told here, where "err" is known, so that nothing has to read the JSON back.
  auto err = envelope.values().find("err");
  if (err != envelope.values().end()) {
    const auto* text = std::get_if<std::string>(&err->second);
    if (text != nullptr && !text->empty()) ctx.MarkErrReply();
  }
}

}  // namespace web
