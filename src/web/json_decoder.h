// Decodes a JSON request body into the fields of a request record.
#pragma once

#include <span>
#include <string_view>

#include "base/result.h"
#include "web/fields.h"

namespace web::json {

// Reads the first JSON value of `text` (anything after it is ignored) into `fields` of
// the record named `record_name`. Object keys match a field's JSON key exactly, else
// without regard to case; unknown keys are skipped; a later duplicate wins; null leaves
// text, integer and boolean fields unchanged and makes a byte string or list absent. Syntax errors
// fail before any field changes, as ScanValue fails; only those can be of the kinds kEmptyInput and
// kTruncatedInput (no whole value in `text`). A value of the wrong kind does not stop decoding: the
// first such mismatch (or bad Base64) is reported at the end, and fields decoded meanwhile keep
// their new values.
[[nodiscard]] base::Status Decode(std::string_view text, std::string_view record_name,
                                  std::span<const FieldSlot> fields);

}  // namespace web::json
