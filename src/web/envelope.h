// The ReplyEnvelope every bound route answers with, and its compact JSON rendering.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "web/context.h"

namespace web {

// The content type of every envelope reply.
inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

// A nested object: fields rendered in the order given.
struct JsonObject {
  using Value = std::variant<std::string, std::int64_t, bool>;
  std::vector<std::pair<std::string, Value>> fields;
};

// An array of nested objects.
struct JsonArray {
  std::vector<JsonObject> items;
};

// Keys in ascending byte order; values are texts, booleans, nested objects or arrays of them.
class ReplyEnvelope {
 public:
  using Value = std::variant<std::string, bool, JsonObject, JsonArray>;
  using Entry = std::pair<std::string, Value>;

  // Sets `key`, replacing an earlier value.
  void Set(std::string key, Value value);
  void SetText(std::string key, std::string text) { Set(std::move(key), std::move(text)); }
  // Sets "err": "" on success, the failure text otherwise.
  void SetErr(std::string text) { SetText("err", std::move(text)); }

  // The entries, sorted by key.
  const std::vector<Entry>& values() const { return values_; }
  // The value of `key`, or null.
  const Value* Find(std::string_view key) const;

 private:
  // A sorted vector: an envelope holds a few keys, and one block serves them all where a
  // map would take one per key.
  std::vector<Entry> values_;
};

// Appends `text` as a JSON string: \" \\ \n \r \t; other bytes below 0x20 and < > & as
// \u00XX; U+2028 and U+2029 escaped; each invalid UTF-8 byte as \ufffd.
void AppendJsonString(std::string& out, std::string_view text);

// The envelope as compact JSON, keys sorted, no line feed at the end.
std::string RenderJson(const ReplyEnvelope& envelope);

// Writes the envelope as the reply: status 200, the JSON content type unless one is
// already set.
void Render(Context& ctx, const ReplyEnvelope& envelope);

}  // namespace web
