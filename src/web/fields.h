// The type-erased view of a request record that the decoders fill: one slot per field,
// pointing at the field inside one record object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace web {

// A JSON array of records that a route decodes one by one (each element as if it were a
// body of its own): the elements' texts, kept as found. Only JSON bodies fill it.
struct JsonItems {
  explicit JsonItems(std::size_t keep_at_most = 0) : keep(keep_at_most) {}

  // Elements kept: the first `keep` texts, views into the request body, which outlives
  // the handler. Counting goes on past them, so a route can name the true size it refuses
  // without holding every element of a hostile body.
  std::size_t keep;
  bool present = false;  // the key held an array; absent and null leave it false
  std::size_t count = 0;
  std::vector<std::string_view> texts;
};

// The value forms a request field can take.
enum class FieldKind {
  kText,   // std::string
  kInt,    // std::int64_t
  kBool,   // bool
  kBytes,  // std::optional<base::Bytes>: absent differs from empty
  kItems,  // JsonItems
};

// One field of one record object, as the binder walks it.
struct FieldSlot {
  std::string_view name;      // the field's own name, e.g. "Mnemonic"
  std::string_view json_key;  // never empty: the field name stands in for a missing key
  std::string_view form_key;  // never empty: the field name stands in for a missing key
  bool required = false;
  FieldKind kind = FieldKind::kText;
  void* target = nullptr;  // the member inside the record, of the type `kind` names
  bool* carried = nullptr;  // when set, becomes true if the request carries the field's key

  std::string& text() const { return *static_cast<std::string*>(target); }
  std::int64_t& integer() const { return *static_cast<std::int64_t*>(target); }
  bool& flag() const { return *static_cast<bool*>(target); }
  JsonItems& items() const { return *static_cast<JsonItems*>(target); }
  void MarkCarried() const {
    if (carried != nullptr) *carried = true;
  }
  std::optional<base::Bytes>& bytes() const {
    return *static_cast<std::optional<base::Bytes>*>(target);
  }
};

}  // namespace web
