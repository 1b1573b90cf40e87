// The request binder: fills a request record from the request body or query with one
// generic walk over the record's field table, then checks its required fields.
//
// A record declares its fields once, each with the name its required-field line shows:
//   struct DeriveKeyPairReq {
//     base::SecretText mnemonic;
//     std::int64_t index = 0;
//     static constexpr std::string_view kName = "DeriveKeyPairReq";
//     static constexpr auto kFields = std::to_array<web::Field<DeriveKeyPairReq>>({
//         {"Mnemonic", "mnemonic", "", web::kRequired, &DeriveKeyPairReq::mnemonic},
//         {"Index", "index", "", web::kOptional, &DeriveKeyPairReq::index}});
//   };
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "web/context.h"
#include "web/fields.h"

namespace web {

enum Requirement : bool { kOptional = false, kRequired = true };

// One entry of a record's field table. An empty JSON or form key stands for the field's
// own name. A text field may be a base::SecretText, which the record wipes when it goes.
template <class Record>
struct Field {
  constexpr Field(std::string_view field_name, std::string_view json, std::string_view form,
                  Requirement required, std::string Record::*member)
      : name(field_name), json_key(json), form_key(form), requirement(required),
        kind(FieldKind::kText), text(member) {}
  constexpr Field(std::string_view field_name, std::string_view json, std::string_view form,
                  Requirement required, base::SecretText Record::*member)
      : name(field_name), json_key(json), form_key(form), requirement(required),
        kind(FieldKind::kText), secret_text(member) {}
  constexpr Field(std::string_view field_name, std::string_view json, std::string_view form,
                  Requirement required, std::int64_t Record::*member)
      : name(field_name), json_key(json), form_key(form), requirement(required),
        kind(FieldKind::kInt), integer(member) {}
  constexpr Field(std::string_view field_name, std::string_view json, std::string_view form,
                  Requirement required, bool Record::*member)
      : name(field_name), json_key(json), form_key(form), requirement(required),
        kind(FieldKind::kBool), flag(member) {}
  constexpr Field(std::string_view field_name, std::string_view json, std::string_view form,
                  Requirement required, std::optional<base::Bytes> Record::*member)
      : name(field_name), json_key(json), form_key(form), requirement(required),
        kind(FieldKind::kBytes), bytes(member) {}
  constexpr Field(std::string_view field_name, std::string_view json, std::string_view form,
                  Requirement required, JsonItems Record::*member)
      : name(field_name), json_key(json), form_key(form), requirement(required),
        kind(FieldKind::kItems), items(member) {}

  std::string_view name;
  std::string_view json_key;
  std::string_view form_key;
  Requirement requirement;
  FieldKind kind;
  std::string Record::*text = nullptr;
  base::SecretText Record::*secret_text = nullptr;
  std::int64_t Record::*integer = nullptr;
  bool Record::*flag = nullptr;
  std::optional<base::Bytes> Record::*bytes = nullptr;
  JsonItems Record::*items = nullptr;

  // This field of `record`, as the decoders see it.
  FieldSlot SlotIn(Record& record) const {
    void* target = nullptr;
    switch (kind) {
      case FieldKind::kText:
        target = text != nullptr ? &(record.*text) : &(record.*secret_text).value();
        break;
      case FieldKind::kInt: target = &(record.*integer); break;
      case FieldKind::kBool: target = &(record.*flag); break;
      case FieldKind::kBytes: target = &(record.*bytes); break;
      case FieldKind::kItems: target = &(record.*items); break;
    }
    return FieldSlot{name,
                     json_key.empty() ? name : json_key,
                     form_key.empty() ? name : form_key,
                     requirement == kRequired,
                     kind,
                     target};
  }
};

// Fills `fields` of the record named `record_name` from the request of `ctx`, choosing
// the decoder by Content-Type, then runs the required-field check. Fails with the
// decoder's text or the required-field lines; fields may be partly filled on failure.
[[nodiscard]] base::Status BindFields(Context& ctx, std::string_view record_name,
                                      std::span<const FieldSlot> fields);

// Reads the JSON value `text` into `fields` as a JSON body is read, required-field check
// included, so the same value fails with the same text: for each element of a JsonItems.
[[nodiscard]] base::Status BindJsonFields(std::string_view text, std::string_view record_name,
                                          std::span<const FieldSlot> fields);

// The body policy of routes that bind (web/router.h): as much of the body as the decoder
// that the head chooses can use. JSON: kMaxJsonBodyBytes; URL-encoded: kMaxFormBodyBytes;
// multipart: kMaxJsonBodyBytes, since a route that takes no file binds only values; all
// three answer a longer body with errors::BodyTooLarge. None for a body the decoder does
// not read (another type, a GET, a multipart type without a usable boundary).
BodyAllowance BoundBody(const Request& head);

// The body policy of the routes that take a file: as BoundBody, but a multipart body may
// be up to kMaxBodyBytes (its file part spills to disk); a longer one gets 413.
BodyAllowance BoundFileBody(const Request& head);

// The required-field check alone: one line per empty required text and absent required
// byte string, in declaration order, joined by line feeds.
[[nodiscard]] base::Status CheckRequired(std::string_view record_name,
                                         std::span<const FieldSlot> fields);

// Binds the request of `ctx` into `record` through its field table (see above). Fails
// like BindFields.
template <class Record>
[[nodiscard]] base::Status Bind(Context& ctx, Record& record) {
  std::array<FieldSlot, Record::kFields.size()> slots;
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = Record::kFields[i].SlotIn(record);
  return BindFields(ctx, Record::kName, slots);
}

// Binds the JSON value `text` (an element of a JsonItems list) into `record`, as Bind binds
// a JSON body. Fails like BindJsonFields.
template <class Record>
[[nodiscard]] base::Status BindJson(std::string_view text, Record& record) {
  std::array<FieldSlot, Record::kFields.size()> slots;
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = Record::kFields[i].SlotIn(record);
  return BindJsonFields(text, Record::kName, slots);
}

// Which fields of a record's table a request carried.
template <class Record>
using Carried = std::array<bool, Record::kFields.size()>;

// Bind, also setting carried[i] when the request carried field i's key (in a JSON object
// that is valid JSON, or among the form values), whatever became of its value: a route that
// ignores a body it cannot read can still refuse a bad value of a field it was given.
template <class Record>
[[nodiscard]] base::Status Bind(Context& ctx, Record& record, Carried<Record>& carried) {
  std::array<FieldSlot, Record::kFields.size()> slots;
  carried.fill(false);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    slots[i] = Record::kFields[i].SlotIn(record);
    slots[i].carried = &carried[i];
  }
  return BindFields(ctx, Record::kName, slots);
}

}  // namespace web
