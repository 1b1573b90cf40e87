#include "web/form.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "encoding/percent.h"
#include "web/errors.h"
#include "web/limits.h"

namespace web {
namespace {

// Decimal digits only, at most `max`; digits are checked one by one so a value that
// overflows before a bad byte is out of range.
base::Result<std::uint64_t> ParseUnsigned(std::string_view digits, std::string_view whole,
                                          std::uint64_t max) {
  // Both callers deal with empty text themselves, so this catches a lone sign such as "-".
  if (digits.empty()) return base::Fail(errors::NumberSyntax(whole));
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return base::Fail(errors::NumberSyntax(whole));
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `value` never wraps. With max 255 and value 25, digit 5 passes
    // since (255 - 5) / 10 is 25, while digit 6 gives 24 and is out of range.
    if (value > (max - digit) / 10) return base::Fail(errors::NumberRange(whole));
    value = value * 10 + digit;
  }
  return value;
}

base::Result<std::int64_t> ParseInt(std::string_view text) {
  if (text.empty()) return 0;
  std::string_view digits = text;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // The negative side reaches one further: 2^63 is a valid magnitude only after a minus sign.
  std::uint64_t max = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  BASE_ASSIGN_OR_RETURN(std::uint64_t magnitude, ParseUnsigned(digits, text, max));
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // Returned by name, because +2^63 does not fit in int64 and negating the cast value would
  // overflow.
  if (magnitude == std::uint64_t{1} << 63) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

// Takes no sign: "+5" is a syntax error here, though ParseInt reads it as 5.
base::Result<std::uint8_t> ParseByte(std::string_view text) {
  if (text.empty()) return std::uint8_t{0};
  BASE_ASSIGN_OR_RETURN(std::uint64_t value, ParseUnsigned(text, text, 255));
  return static_cast<std::uint8_t>(value);
}

// The texts strconv.ParseBool takes; empty counts as false, as an empty integer counts as 0.
base::Result<bool> ParseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"", "0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return base::Fail(errors::NumberSyntax(text));
}

// Folds only `a`, so `b` must already be in lower case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool FormReadsBody(const Request& request) {
  const std::string& method = request.method;
  if (method != "POST" && method != "PUT" && method != "PATCH") return false;
  auto content_type = request.headers.Get("Content-Type");
  if (!content_type) return false;
  // Without a ";" the find gives npos and substr keeps the whole header value.
  std::string_view media = content_type->substr(0, content_type->find(';'));
  return EqualsIgnoreCase(Trim(media), "application/x-www-form-urlencoded");
}

FormFields::FormFields(std::span<const FieldSlot> fields)
    : fields_(fields), taken_(fields.size()) {}

void FormFields::Add(std::string_view key, std::string_view value) {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const FieldSlot& field = fields_[i];
    if (field.form_key != key) continue;
    Taken& taken = taken_[i];
    switch (field.kind) {
      case FieldKind::kItems: break;  // lists of records come in JSON only
      case FieldKind::kText:
      case FieldKind::kInt:
      case FieldKind::kBool:
        if (!taken.first) taken.first = std::string(value);
        break;
      case FieldKind::kBytes: {
        taken.any = true;
        if (taken.bad_byte) break;
        auto byte = ParseByte(value);
        if (byte.has_value()) {
          taken.bytes.push_back(*byte);
        } else {
          taken.bad_byte = std::move(byte).error();
        }
        break;
      }
    }
  }
}

void FormFields::AddAll(const FormValues& values) {
  for (const auto& [key, given] : values) {
    for (const std::string& value : given) Add(key, value);
  }
}

base::Status FormFields::Fill() {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const FieldSlot& field = fields_[i];
    Taken& taken = taken_[i];
    if (!taken.first && !taken.any) continue;
    field.MarkCarried();
    switch (field.kind) {
      case FieldKind::kText: field.text() = std::move(*taken.first); break;
      case FieldKind::kInt: {
        BASE_ASSIGN_OR_RETURN(field.integer(), ParseInt(*taken.first));
        break;
      }
      case FieldKind::kBool: {
        BASE_ASSIGN_OR_RETURN(field.flag(), ParseBool(*taken.first));
        break;
      }
      case FieldKind::kItems: break;
      case FieldKind::kBytes:
        if (taken.bad_byte) return base::Fail(std::move(*taken.bad_byte));
        field.bytes() = std::move(taken.bytes);
        break;
    }
  }
  return {};
}

base::Status ParseQueryInto(std::string_view query, FormFields& into) {
  std::optional<base::Error> first_error;
  std::size_t pairs = 0;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    if (++pairs > kMaxFormPairs) return base::Fail(errors::BodyTooLarge());
    if (pair.find(';') != std::string_view::npos) {
      if (!first_error) first_error = errors::QuerySemicolon();
      continue;
    }
    std::size_t eq = pair.find('=');
    auto key = encoding::PercentDecode(pair.substr(0, eq), encoding::Plus::kSpace);
    if (!key) {
      if (!first_error) first_error = std::move(key).error();
      continue;
    }
    auto value = encoding::PercentDecode(
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1),
        encoding::Plus::kSpace);
    if (!value) {
      if (!first_error) first_error = std::move(value).error();
      continue;
    }
    into.Add(*key, *value);
  }
  if (first_error) return base::Fail(std::move(*first_error));
  return {};
}

base::Status ParseRequestForm(const Request& request, FormFields& into) {
  base::Status body_status;
  if (FormReadsBody(request)) {
    if (request.body.too_large() || request.body.size() > kMaxFormBodyBytes) {
      return base::Fail(errors::BodyTooLarge());
    }
    body_status = ParseQueryInto(request.body.memory(), into);
    if (!body_status && body_status.error().kind() == base::ErrorKind::kTooLarge)
      return body_status;
  }
  base::Status query_status = ParseQueryInto(request.raw_query, into);
  BASE_RETURN_IF_ERROR(body_status);
  BASE_RETURN_IF_ERROR(query_status);
  return {};
}

base::Status FillFields(const FormValues& values, std::span<const FieldSlot> fields) {
  FormFields form(fields);
  form.AddAll(values);
  return form.Fill();
}

}  // namespace web
