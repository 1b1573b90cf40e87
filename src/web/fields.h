// The type-erased view of a request record that the decoders fill: one slot per field,
// pointing at the field inside one record object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace web {

// The value forms a request field can take.
enum class FieldKind {
  kText,   // std::string
  kInt,    // std::int64_t
  kBytes,  // std::optional<base::Bytes>: absent differs from empty
};

// One field of one record object, as the binder walks it.
struct FieldSlot {
  std::string_view name;      // the field's own name, e.g. "Mnemonic"
  std::string_view json_key;  // never empty: the field name stands in for a missing key
  std::string_view form_key;  // never empty: the field name stands in for a missing key
  bool required = false;
  FieldKind kind = FieldKind::kText;
  void* target = nullptr;  // the member inside the record, of the type `kind` names

  std::string& text() const { return *static_cast<std::string*>(target); }
  std::int64_t& integer() const { return *static_cast<std::int64_t*>(target); }
  std::optional<base::Bytes>& bytes() const {
    return *static_cast<std::optional<base::Bytes>*>(target);
  }
};

}  // namespace web
