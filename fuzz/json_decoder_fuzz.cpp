// Feeds arbitrary bodies to the JSON scanner and decoder. Beyond "no crash", it checks
// that the scanner's end is stable, that decoded text is valid UTF-8, that a list's kept
// elements are whole JSON values of the body, and that a decoded text survives rendering
// and decoding again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "web/envelope.h"
#include "web/json_decoder.h"
#include "web/json_scanner.h"
#include "web/utf8.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    web::utf8::Rune rune = web::utf8::DecodeRune(text, i);
    if (rune.size == 1 && static_cast<unsigned char>(text[i]) >= 0x80) return false;
    i += rune.size;
  }
  return true;
}

struct Record {
  std::string text;
  std::int64_t integer = 0;
  bool flag = false;
  std::optional<base::Bytes> data;
  web::JsonItems items{4};
};

base::Status DecodeRecord(std::string_view body, Record& record) {
  web::FieldSlot slots[] = {
      {"Text", "text", "Text", true, web::FieldKind::kText, &record.text},
      {"Int", "int", "Int", false, web::FieldKind::kInt, &record.integer},
      {"Flag", "flag", "Flag", false, web::FieldKind::kBool, &record.flag},
      {"Data", "data", "Data", false, web::FieldKind::kBytes, &record.data},
      {"Items", "items", "Items", false, web::FieldKind::kItems, &record.items},
  };
  return web::json::Decode(body, "Record", slots);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);

  auto end = web::json::ScanValue(body);
  if (end) {
    Require(*end <= body.size());
    auto again = web::json::ScanValue(body.substr(0, *end));
    Require(again.has_value() && *again == *end);
  }

  Record record;
  auto status = DecodeRecord(body, record);
  if (!end) Require(!status.has_value() && status.error() == end.error());
  Require(IsValidUtf8(record.text));
  // A list keeps at most what it may, each element a whole JSON value inside the body.
  Require(record.items.texts.size() <= record.items.keep &&
          record.items.texts.size() <= record.items.count);
  for (std::string_view item : record.items.texts) {
    Require(item.data() >= body.data() && item.data() + item.size() <= body.data() + body.size());
    auto item_end = web::json::ScanValue(item);
    Require(item_end.has_value() && *item_end == item.size());
  }

  if (status) {
    std::string rendered = "{\"text\":";
    web::AppendJsonString(rendered, record.text);
    rendered += '}';
    Record round;
    auto round_status = DecodeRecord(rendered, round);
    Require(round_status.has_value() && round.text == record.text);
  }
  return 0;
}
