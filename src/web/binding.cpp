#include "web/binding.h"

#include <string>

#include "web/errors.h"
#include "web/form.h"
#include "web/json_decoder.h"
#include "web/limits.h"
#include "web/multipart.h"

namespace web {
namespace {

enum class Decoder { kJson, kForm, kMultipart, kUnsupported };

// The Content-Type value up to its first space or ";", compared exactly.
Decoder ChooseDecoder(const Request& request, std::string_view& media) {
  if (request.method == "GET") return Decoder::kForm;
  std::string_view content_type = request.headers.Get("Content-Type").value_or("");
  media = content_type.substr(0, content_type.find_first_of(" ;"));
  if (media == "application/json") return Decoder::kJson;
  if (media == "multipart/form-data") return Decoder::kMultipart;
  if (media == "application/xml" || media == "text/xml" || media == "application/x-protobuf" ||
      media == "application/x-msgpack" || media == "application/msgpack" ||
      media == "application/x-yaml") {
    return Decoder::kUnsupported;
  }
  return Decoder::kForm;
}

// Whether the multipart reader takes this body, as Context::Multipart decides.
bool IsMultipart(const Request& head) {
  auto content_type = head.headers.Get("Content-Type");
  return content_type && MultipartForm::BoundaryOf(*content_type).has_value();
}

base::Status DecodeJsonBody(const RequestBody& body, std::string_view record_name,
                            std::span<const FieldSlot> fields) {
  if (body.too_large()) return base::Fail(errors::BodyTooLarge());
  // Bodies beyond the in-memory part are decoded from that part: a value that ends
  // inside it is read as usual, one that does not is too large to bind.
  base::Status status = json::Decode(body.memory(), record_name, fields);
  if (!status && !body.in_memory()) {
    base::ErrorKind kind = status.error().kind();
    if (kind == base::ErrorKind::kEmptyInput || kind == base::ErrorKind::kTruncatedInput) {
      return base::Fail(errors::BodyTooLarge());
    }
  }
  return status;
}

// The form decoder also takes the values of a multipart body whose type it did not
// choose by exact match ("Multipart/Form-Data"); they follow the query's values.
base::Status AddMultipartValues(Context& ctx, FormFields& into) {
  // Without a type there is nothing to parse (a bare POST): spare the parser's failure.
  if (!ctx.request().headers.Get("Content-Type")) return {};
  auto form = ctx.Multipart();
  if (!form) {
    if (form.error().kind() == base::ErrorKind::kUnsupported) return {};  // not multipart
    return base::Fail(std::move(form).error());
  }
  into.AddAll((*form)->Values());
  return {};
}

// BoundBody and BoundFileBody, with the allowance of a multipart body.
BodyAllowance BodyFor(const Request& head, BodyAllowance multipart) {
  constexpr BodyAllowance kUnused{0, true};
  std::string_view media;
  switch (ChooseDecoder(head, media)) {
    case Decoder::kJson: return {kMaxJsonBodyBytes, true};
    case Decoder::kMultipart: return IsMultipart(head) ? multipart : kUnused;
    case Decoder::kForm:
      // The form decoder also reads a multipart body of another spelling.
      if (IsMultipart(head)) return multipart;
      if (FormReadsBody(head)) return {kMaxFormBodyBytes, true};
      return kUnused;
    case Decoder::kUnsupported: return kUnused;
  }
  return kUnused;
}

}  // namespace

BodyAllowance BoundBody(const Request& head) { return BodyFor(head, {kMaxJsonBodyBytes, true}); }

BodyAllowance BoundFileBody(const Request& head) { return BodyFor(head, {kMaxBodyBytes, false}); }

base::Status CheckRequired(std::string_view record_name, std::span<const FieldSlot> fields) {
  std::string lines;
  for (const auto& field : fields) {
    if (!field.required) continue;
    bool missing = false;
    switch (field.kind) {
      case FieldKind::kText: missing = field.text().empty(); break;
      case FieldKind::kBytes: missing = !field.bytes().has_value(); break;
      case FieldKind::kItems: missing = !field.items().present; break;
      case FieldKind::kInt:
      case FieldKind::kBool: break;  // zero and false are values like any other
    }
    if (!missing) continue;
    if (!lines.empty()) lines += '\n';
    lines += errors::RequiredFieldLine(record_name, field.name);
  }
  if (lines.empty()) return {};
  return base::Fail(errors::RequiredFieldsMissing(std::move(lines)));
}

base::Status BindJsonFields(std::string_view text, std::string_view record_name,
                            std::span<const FieldSlot> fields) {
  BASE_RETURN_IF_ERROR(json::Decode(text, record_name, fields));
  return CheckRequired(record_name, fields);
}

base::Status BindFields(Context& ctx, std::string_view record_name,
                        std::span<const FieldSlot> fields) {
  const Request& request = ctx.request();
  std::string_view media;
  switch (ChooseDecoder(request, media)) {
    case Decoder::kJson:
      BASE_RETURN_IF_ERROR(DecodeJsonBody(request.body, record_name, fields));
      break;
    case Decoder::kForm: {
      FormFields form(fields);
      BASE_RETURN_IF_ERROR(ParseRequestForm(request, form));
      BASE_RETURN_IF_ERROR(AddMultipartValues(ctx, form));
      BASE_RETURN_IF_ERROR(form.Fill());
      break;
    }
    case Decoder::kMultipart: {
      BASE_ASSIGN_OR_RETURN(const MultipartForm* form, ctx.Multipart());
      BASE_RETURN_IF_ERROR(FillFields(form->Values(), fields));
      break;
    }
    case Decoder::kUnsupported: return base::Fail(errors::UnsupportedBody(media));
  }
  return CheckRequired(record_name, fields);
}

}  // namespace web
