// URL-encoded forms: query strings and application/x-www-form-urlencoded bodies.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "web/fields.h"
#include "web/request.h"

namespace web {

// Form values by key, each key's values in arrival order.
using FormValues = std::map<std::string, std::vector<std::string>, std::less<>>;

// Adds the pairs of `query` ("a=1&b=2") to `values`. Pairs that fail to decode, or that
// hold a ";", are skipped; the first such failure is given back once all the good pairs
// are in.
[[nodiscard]] base::Status ParseQueryInto(std::string_view query, FormValues& values);

// The values of a request as the form decoder sees them: those of a URL-encoded body
// (POST, PUT and PATCH only; the media type compared without case or parameters), then
// those of the query string. Fails with errors::BodyTooLarge above kMaxFormBodyBytes,
// or with the first decoding error.
[[nodiscard]] base::Result<FormValues> ParseRequestForm(const Request& request);

// Fills `fields` from `values` under their form keys: text takes the first value, an
// integer the first value as decimal (empty counts as 0), a boolean the first value as
// strconv.ParseBool reads it (empty counts as false), a byte string every value as a
// decimal byte; lists of records stay empty. Fails with errors::NumberSyntax or
// NumberRange; fields before the failing one keep their values.
[[nodiscard]] base::Status FillFields(const FormValues& values, std::span<const FieldSlot> fields);

}  // namespace web
