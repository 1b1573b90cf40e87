// Feeds arbitrary query and URL-encoded texts to the form decoder. Beyond not crashing, a
// text value it accepts binds again, percent-encoded, to the same value, and the decoder
// keeps no more than the record's fields whatever the number of pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/bytes.h"
#include "web/form.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Record {
  std::string text;
  std::int64_t integer = 0;
  std::optional<base::Bytes> data;
};

base::Status Bind(std::string_view query, Record& record) {
  web::FieldSlot slots[] = {
      {"Text", "text", "Text", false, web::FieldKind::kText, &record.text},
      {"Int", "int", "Int", false, web::FieldKind::kInt, &record.integer},
      {"Data", "data", "Data", false, web::FieldKind::kBytes, &record.data},
  };
  web::FormFields form(slots);
  base::Status parsed = web::ParseQueryInto(query, form);
  base::Status filled = form.Fill();
  if (!parsed.has_value()) return parsed;
  return filled;
}

std::string PercentEncode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += fmt::format("%{:02X}", c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view query(reinterpret_cast<const char*>(data), size);
  Record record;
  auto status = Bind(query, record);
  // Every byte value is one pair of at least two bytes ("a&").
  if (record.data) Require(record.data->size() <= size / 2 + 1);
  if (status.has_value()) {
    Record again;
    Require(Bind("Text=" + PercentEncode(record.text), again).has_value());
    Require(again.text == record.text);
  }
  return 0;
}
