// Every failure text of the HTTP layer, each with its kind. The texts reach callers under
// "err" and on the console, byte for byte, so they live here and nowhere else; code that
// reacts to a failure tests its kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace web::errors {

// JSON bodies.

// "EOF": the body holds nothing but white space (kEmptyInput).
[[nodiscard]] base::Error JsonEmpty();
// "unexpected EOF": the body ends inside its first value (kTruncatedInput).
[[nodiscard]] base::Error JsonTruncated();

// Where the scanner stood when it met a byte it cannot take; the end of JsonSyntax's text.
inline constexpr std::string_view kLookingForValue = "looking for beginning of value";
inline constexpr std::string_view kLookingForKey = "looking for beginning of object key string";
inline constexpr std::string_view kAfterKey = "after object key";
inline constexpr std::string_view kAfterPair = "after object key:value pair";
inline constexpr std::string_view kAfterElement = "after array element";
inline constexpr std::string_view kInString = "in string literal";
inline constexpr std::string_view kInEscape = "in string escape code";
inline constexpr std::string_view kInHexEscape = "in \\u hexadecimal character escape";
inline constexpr std::string_view kInNumber = "in numeric literal";
inline constexpr std::string_view kAfterDecimalPoint = "after decimal point in numeric literal";
inline constexpr std::string_view kInExponent = "in exponent of numeric literal";
inline constexpr std::string_view kInTrueExpectingR = "in literal true (expecting 'r')";
inline constexpr std::string_view kInTrueExpectingU = "in literal true (expecting 'u')";
inline constexpr std::string_view kInTrueExpectingE = "in literal true (expecting 'e')";
inline constexpr std::string_view kInFalseExpectingA = "in literal false (expecting 'a')";
inline constexpr std::string_view kInFalseExpectingL = "in literal false (expecting 'l')";
inline constexpr std::string_view kInFalseExpectingS = "in literal false (expecting 's')";
inline constexpr std::string_view kInFalseExpectingE = "in literal false (expecting 'e')";
inline constexpr std::string_view kInNullExpectingU = "in literal null (expecting 'u')";
inline constexpr std::string_view kInNullExpectingL = "in literal null (expecting 'l')";
inline constexpr std::string_view kExceededDepth = "exceeded max depth";

// "invalid character 'x' <context>", the byte quoted with escapes where it is not
// printable (kInvalidInput).
[[nodiscard]] base::Error JsonSyntax(unsigned char byte, std::string_view context);
// "json: cannot unmarshal <kind> into value of type <Record>": the body is no object.
[[nodiscard]] base::Error JsonNotAnObject(std::string_view json_kind, std::string_view record);
// "json: cannot unmarshal <value> into field <Record>.<key> of type <type>".
[[nodiscard]] base::Error JsonFieldMismatch(std::string_view value, std::string_view record,
                                            std::string_view key, std::string_view type);
// The same for a number that does not fit: "number <literal>", the literal's first
// base::kShownValueBytes followed by "..." when it is longer.
[[nodiscard]] base::Error JsonNumberMismatch(std::string_view literal, std::string_view record,
                                             std::string_view key, std::string_view type);

// URL-encoded forms.

// Texts that quote a caller's value show at most its first base::kShownValueBytes
// (base/shown_prefix.h), then "...".
// `parsing "<value>": invalid syntax` of an integer or byte value (kInvalidInput).
[[nodiscard]] base::Error NumberSyntax(std::string_view value);
// `parsing "<value>": value out of range` (kInvalidInput).
[[nodiscard]] base::Error NumberRange(std::string_view value);
// "invalid semicolon separator in query" (kInvalidInput).
[[nodiscard]] base::Error QuerySemicolon();
// "http: request body too large" (kTooLarge).
[[nodiscard]] base::Error BodyTooLarge();

// Multipart forms.

// "request Content-Type isn't multipart/form-data" (kUnsupported: the only failure of that
// kind that multipart reading gives, so the binder can tell "not multipart" from "bad").
[[nodiscard]] base::Error NotMultipart();
// "no multipart boundary param in Content-Type" (kInvalidInput).
[[nodiscard]] base::Error NoBoundary();
// "multipart: boundary too long" (kTooLarge).
[[nodiscard]] base::Error BoundaryTooLong();
// "multipart: message too large": too many parts or too many value bytes (kTooLarge).
[[nodiscard]] base::Error MultipartTooLarge();
// "multipart: NextPart: EOF": no boundary line starts a part (kEmptyInput).
[[nodiscard]] base::Error MultipartWithoutParts();
// "unexpected EOF": the body ends inside a part (kTruncatedInput).
[[nodiscard]] base::Error MultipartTruncated();
// "malformed MIME header line: <line>" (kInvalidInput).
[[nodiscard]] base::Error MalformedHeaderLine(std::string_view line);
// "multipart: expecting a new part after the boundary line" (kInvalidInput).
[[nodiscard]] base::Error NoPartAfterBoundary();
// "http: no such file": the form has no file part of that name (kNotFound).
[[nodiscard]] base::Error NoSuchFile();

// Binding.

// "Key: '<Record>.<Field>' Error:Field validation for '<Field>' failed on the 'required' tag".
std::string RequiredFieldLine(std::string_view record, std::string_view field);
// The required-field lines joined by line feeds (kInvalidInput).
[[nodiscard]] base::Error RequiredFieldsMissing(std::string lines);
// "binding: <media> bodies are not supported" (kUnsupported).
[[nodiscard]] base::Error UnsupportedBody(std::string_view media);

// Request bodies and targets.

// "<operation> temporary file: <system message>" of the body's spill file (kFileSystem).
[[nodiscard]] base::Error SpillFileFailed(std::string_view operation, int error);
// "invalid URI for request" (kInvalidInput).
[[nodiscard]] base::Error InvalidRequestTarget();
// "server busy, retry later": the body of the 503 to a request whose pool's queue is full
// (kTooLarge).
[[nodiscard]] base::Error Overloaded();

// The listener.

// "listen tcp <address>: <step>: <reason>" (kInternal).
[[nodiscard]] base::Error ListenFailed(std::string_view address, std::string_view step,
                                       std::string_view reason);
// "listen tcp <address>: missing port in address" (kInvalidInput).
[[nodiscard]] base::Error ListenWithoutPort(std::string_view address);
// "listen tcp <address>: no such host" (kInvalidInput).
[[nodiscard]] base::Error ListenNoSuchHost(std::string_view address);
// "listen tcp: listener is not open" (kInternal).
[[nodiscard]] base::Error ListenerNotOpen();
// "accept tcp <address>: accept4: <reason>" (kInternal).
[[nodiscard]] base::Error AcceptFailed(std::string_view address, std::string_view reason);

// TLS files.

// `invalid <setting> "<path>": <reason>`, the reason one of the kTls… texts below or
// "read <path>: <system text>" (kInvalidInput; kFileSystem when the file cannot be read).
[[nodiscard]] base::Error TlsFileRefused(std::string_view setting, std::string_view path,
                                         std::string_view reason);
[[nodiscard]] base::Error TlsFileUnreadable(std::string_view setting, std::string_view path,
                                            int error);
inline constexpr std::string_view kTlsNoCertificate = "want a PEM certificate, then its chain";
inline constexpr std::string_view kTlsNoKey = "want a PEM private key, unencrypted";
inline constexpr std::string_view kTlsKeyMismatch = "the key does not match the certificate";
inline constexpr std::string_view kTlsNoCaCertificate = "want PEM CA certificates";

}  // namespace web::errors
