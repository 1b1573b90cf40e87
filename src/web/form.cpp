#include "web/form.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "encoding/percent.h"
#include "web/limits.h"
#include "web/errors.h"

namespace web {
namespace {

// Decimal digits only, at most `max`; digits are checked one by one so a value that
// overflows before a bad byte is out of range.
base::Result<std::uint64_t> ParseUnsigned(std::string_view digits, std::string_view whole,
                                          std::uint64_t max) {
  if (digits.empty()) return base::Fail(errors::NumberSyntax(whole));
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return base::Fail(errors::NumberSyntax(whole));
    auto digit = static_cast<std::uint64_t>(c - '0');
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
  std::uint64_t max = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  BASE_ASSIGN_OR_RETURN(std::uint64_t magnitude, ParseUnsigned(digits, text, max));
  if (!negative) return static_cast<std::int64_t>(magnitude);
  if (magnitude == std::uint64_t{1} << 63) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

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

bool IsUrlEncoded(const Request& request) {
  auto content_type = request.headers.Get("Content-Type");
  if (!content_type) return false;
  std::string_view media = content_type->substr(0, content_type->find(';'));
  return EqualsIgnoreCase(Trim(media), "application/x-www-form-urlencoded");
}

}  // namespace

base::Status ParseQueryInto(std::string_view query, FormValues& values) {
  std::optional<base::Error> first_error;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      if (!first_error) first_error = errors::QuerySemicolon();
      continue;
    }
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    auto key = encoding::PercentDecode(pair.substr(0, eq), encoding::Plus::kSpace);
    if (!key) {
      if (!first_error) first_error = std::move(key).error();
      continue;
    }
    auto value = encoding::PercentDecode(
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), encoding::Plus::kSpace);
    if (!value) {
      if (!first_error) first_error = std::move(value).error();
      continue;
    }
    auto it = values.find(*key);
    if (it == values.end()) it = values.emplace(std::move(*key), std::vector<std::string>{}).first;
    it->second.push_back(std::move(*value));
  }
  if (first_error) return base::Fail(std::move(*first_error));
  return {};
}

base::Result<FormValues> ParseRequestForm(const Request& request) {
  FormValues values;
  base::Status body_status;
  const std::string& method = request.method;
  if ((method == "POST" || method == "PUT" || method == "PATCH") && IsUrlEncoded(request)) {
    if (request.body.size() > kMaxFormBodyBytes) return base::Fail(errors::BodyTooLarge());
    body_status = ParseQueryInto(request.body.memory(), values);
  }
  base::Status query_status = ParseQueryInto(request.raw_query, values);
  BASE_RETURN_IF_ERROR(body_status);
  BASE_RETURN_IF_ERROR(query_status);
  return values;
}

base::Status FillFields(const FormValues& values, std::span<const FieldSlot> fields) {
  for (const auto& field : fields) {
    if (field.kind == FieldKind::kItems) continue;  // lists of records come in JSON only
    auto it = values.find(field.form_key);
    if (it == values.end() || it->second.empty()) continue;
    field.MarkCarried();
    const std::vector<std::string>& given = it->second;
    switch (field.kind) {
      case FieldKind::kText:
        field.text() = given.front();
        break;
      case FieldKind::kInt: {
        BASE_ASSIGN_OR_RETURN(field.integer(), ParseInt(given.front()));
        break;
      }
      case FieldKind::kBool: {
        BASE_ASSIGN_OR_RETURN(field.flag(), ParseBool(given.front()));
        break;
      }
      case FieldKind::kItems: break;
      case FieldKind::kBytes: {
        base::Bytes bytes;
        bytes.reserve(given.size());
        for (const auto& value : given) {
          BASE_ASSIGN_OR_RETURN(std::uint8_t byte, ParseByte(value));
          bytes.push_back(byte);
        }
        field.bytes() = std::move(bytes);
        break;
      }
    }
  }
  return {};
}

}  // namespace web
