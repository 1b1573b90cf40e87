// URL-encoded forms: query strings and application/x-www-form-urlencoded bodies.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "web/fields.h"
#include "web/request.h"

namespace web {

// Form values by key, each key's values in arrival order.
using FormValues = std::map<std::string, std::vector<std::string>, std::less<>>;

// A record's fields as the form decoder fills them. Of each pair, as it comes, only what
// binding uses is kept: the first value of a text or integer field, every value of a
// byte-string field as its byte. Memory follows the record, whatever the number of pairs.
class FormFields {
 public:
  explicit FormFields(std::span<const FieldSlot> fields);

  // Takes one decoded pair; a key that no field has costs nothing.
  void Add(std::string_view key, std::string_view value);
  void AddAll(const FormValues& values);

  // Fills the fields: text takes the first value, an integer the first value as decimal
  // (empty counts as 0), a boolean the first value as strconv.ParseBool reads it (empty
  // counts as false), a byte string every value as a decimal byte; lists of records stay
  // empty. Fails with errors::NumberSyntax or NumberRange of the first field, in
  // declaration order, with a bad value; the fields before it keep their values.
  [[nodiscard]] base::Status Fill();

 private:
  struct Taken {
    std::optional<std::string> first;  // text, integer and boolean fields
    bool any = false;                  // byte-string fields: a value came
    base::Bytes bytes;
    std::optional<base::Error> bad_byte;  // the first value that is no byte
  };
  std::span<const FieldSlot> fields_;
  std::vector<Taken> taken_;
};

// Adds the pairs of `query` ("a=1&b=2") to `into`. Pairs that fail to decode, or that
// hold a ";", are skipped; the first such failure is given back once all the good pairs
// are in. More than kMaxFormPairs pairs fail with errors::BodyTooLarge.
[[nodiscard]] base::Status ParseQueryInto(std::string_view query, FormFields& into);

// Whether the form decoder reads the request's body: a POST, PUT or PATCH whose media type
// is "application/x-www-form-urlencoded" (compared without case or parameters).
bool FormReadsBody(const Request& request);

// Adds the pairs of a request as the form decoder sees them to `into`: those of a
// URL-encoded body (see FormReadsBody), then those of the query string. Fails with
// errors::BodyTooLarge for a body above kMaxFormBodyBytes or marked too large, or with
// the first decoding error (the body's before the query's).
[[nodiscard]] base::Status ParseRequestForm(const Request& request, FormFields& into);

// FormFields over `values`: fills `fields` as FormFields::Fill does.
[[nodiscard]] base::Status FillFields(const FormValues& values, std::span<const FieldSlot> fields);

}  // namespace web
