/*
 * Builds the failure values of the HTTP layer: each builder pairs an error kind, which code tests,
 * with the text a caller reads. Some texts are fixed; the others are composed with fmt from the
 * arguments. JSON number literals, form values and header lines are cut to a bounded prefix before
 * they enter a text, while record names, addresses, paths and reasons go in whole. The builders
 * keep no state, so they can be called in any order and from any thread.
 */
#include "web/errors.h"

#include <cstring>

#include <fmt/format.h>

#include "base/shown_prefix.h"
#include "base/system_error.h"
#include "encoding/quoted_text.h"

namespace web::errors {
namespace {

using base::ErrorKind;

// Two bytes are enough for what QuoteByte passes: 0xE9 becomes 0xC3 0xA9. A code point from U+0800
// on would need a third byte and come out wrong here.
void AppendUtf8(std::string& out, std::uint32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else {  // only U+0080..U+00FF reach here
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// The byte quoted as the syntax errors show it: '\'' , '"', or the byte read as the code
// point U+0000..U+00FF and quoted with escapes for non-printable characters.
std::string QuoteByte(unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Both quotes are answered before the switch because they differ: inside single quotes only the
  // single quote needs a backslash.
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string out = "'";
  switch (c) {
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\v': out += "\\v"; break;
    case '\\': out += "\\\\"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        // `c` is unsigned, so the shift gives 0 to 15 and stays inside kHex; byte 0x1F ends as
        // \x1f.
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else if ((c >= 0x80 && c <= 0xA0) || c == 0xAD) {
        // C1 controls, no-break space and soft hyphen are not printable.
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        // The byte is encoded anew rather than copied, since a lone byte from 0x80 up would make
        // the error text invalid UTF-8. The first byte of a longer character is therefore shown as
        // a character of its own: 0xC3 appears as U+00C3.
        AppendUtf8(out, c);
      }
  }
  out += '\'';
  return out;
}

}  // namespace

base::Error JsonEmpty() { return {ErrorKind::kEmptyInput, "EOF"}; }

base::Error JsonTruncated() { return {ErrorKind::kTruncatedInput, "unexpected EOF"}; }

base::Error JsonSyntax(unsigned char byte, std::string_view context) {
  return {ErrorKind::kInvalidInput,
          fmt::format("invalid character {} {}", QuoteByte(byte), context)};
}

base::Error JsonNotAnObject(std::string_view json_kind, std::string_view record) {
  return {ErrorKind::kInvalidInput,
          fmt::format("json: cannot unmarshal {} into value of type {}", json_kind, record)};
}

// `value` goes in uncut, so a caller that passes request text must shorten it first, as
// JsonNumberMismatch does.
base::Error JsonFieldMismatch(std::string_view value, std::string_view record, std::string_view key,
                              std::string_view type) {
  return {ErrorKind::kInvalidInput,
          fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", value, record, key,
                      type)};
}

base::Error JsonNumberMismatch(std::string_view literal, std::string_view record,
                               std::string_view key, std::string_view type) {
  // The formatted string is a temporary that lives until the call returns, long enough for the
  // view of it. A literal 300 reads "cannot unmarshal number 300 into field".
  return JsonFieldMismatch(fmt::format("number {}", base::ShownText(literal)), record, key, type);
}

base::Error NumberSyntax(std::string_view value) {
  // The format has no quotes of its own around the value; they come with QuotedPrefix.
  return {ErrorKind::kInvalidInput,
          fmt::format("parsing {}: invalid syntax", encoding::QuotedPrefix(value))};
}

base::Error NumberRange(std::string_view value) {
  return {ErrorKind::kInvalidInput,
          fmt::format("parsing {}: value out of range", encoding::QuotedPrefix(value))};
}

base::Error QuerySemicolon() {
  return {ErrorKind::kInvalidInput, "invalid semicolon separator in query"};
}

base::Error BodyTooLarge() { return {ErrorKind::kTooLarge, "http: request body too large"}; }

base::Error NotMultipart() {
  return {ErrorKind::kUnsupported, "request Content-Type isn't multipart/form-data"};
}

base::Error NoBoundary() {
  return {ErrorKind::kInvalidInput, "no multipart boundary param in Content-Type"};
}

base::Error BoundaryTooLong() { return {ErrorKind::kTooLarge, "multipart: boundary too long"}; }

base::Error MultipartTooLarge() { return {ErrorKind::kTooLarge, "multipart: message too large"}; }

base::Error MultipartWithoutParts() { return {ErrorKind::kEmptyInput, "multipart: NextPart: EOF"}; }

// Same kind and text as JsonTruncated, so the error alone does not tell which reader gave it.
base::Error MultipartTruncated() { return {ErrorKind::kTruncatedInput, "unexpected EOF"}; }

base::Error MalformedHeaderLine(std::string_view line) {
  return {ErrorKind::kInvalidInput,
          fmt::format("malformed MIME header line: {}", base::ShownText(line))};
}

base::Error NoPartAfterBoundary() {
  return {ErrorKind::kInvalidInput, "multipart: expecting a new part after the boundary line"};
}

base::Error NoSuchFile() { return {ErrorKind::kNotFound, "http: no such file"}; }

// The line has no line feed at its end; whoever collects several puts the separators in before
// RequiredFieldsMissing takes the joined text.
std::string RequiredFieldLine(std::string_view record, std::string_view field) {
  return fmt::format("Key: '{}.{}' Error:Field validation for '{}' failed on the 'required' tag",
                     record, field, field);
}

base::Error RequiredFieldsMissing(std::string lines) {
  return {ErrorKind::kInvalidInput, std::move(lines)};
}

base::Error UnsupportedBody(std::string_view media) {
  return {ErrorKind::kUnsupported, fmt::format("binding: {} bodies are not supported", media)};
}

base::Error SpillFileFailed(std::string_view operation, int error) {
  return {ErrorKind::kFileSystem,
          fmt::format("{} temporary file: {}", operation, base::SystemText(error))};
}

base::Error InvalidRequestTarget() { return {ErrorKind::kInvalidInput, "invalid URI for request"}; }

// Shares kTooLarge with BodyTooLarge, so the kind alone does not tell a full queue from an
// oversized body.
base::Error Overloaded() { return {ErrorKind::kTooLarge, "server busy, retry later"}; }

base::Error ListenFailed(std::string_view address, std::string_view step, std::string_view reason) {
  return {ErrorKind::kInternal, fmt::format("listen tcp {}: {}: {}", address, step, reason)};
}

// kInvalidInput here and in ListenNoSuchHost puts the blame on the configured address, where
// ListenFailed reports kInternal for a step that failed.
base::Error ListenWithoutPort(std::string_view address) {
  return {ErrorKind::kInvalidInput, fmt::format("listen tcp {}: missing port in address", address)};
}

base::Error ListenNoSuchHost(std::string_view address) {
  return {ErrorKind::kInvalidInput, fmt::format("listen tcp {}: no such host", address)};
}

base::Error ListenerNotOpen() { return {ErrorKind::kInternal, "listen tcp: listener is not open"}; }

base::Error AcceptFailed(std::string_view address, std::string_view reason) {
  return {ErrorKind::kInternal, fmt::format("accept tcp {}: accept4: {}", address, reason)};
}

base::Error TlsFileRefused(std::string_view setting, std::string_view path,
                           std::string_view reason) {
  return base::Error(ErrorKind::kInvalidInput,
                     fmt::format("invalid {} \"{}\": {}", setting, path, reason));
}

base::Error TlsFileUnreadable(std::string_view setting, std::string_view path, int error) {
  // Only the text of this inner error is used; the kind is set anew below. The path thus appears
  // twice, once quoted after the setting and once after "read".
  base::Error read = base::FileError("read", path, error);
  return base::Error(ErrorKind::kFileSystem,
                     fmt::format("invalid {} \"{}\": {}", setting, path, read.text()));
}

}  // namespace web::errors
