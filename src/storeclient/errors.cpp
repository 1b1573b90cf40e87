/*
 * Builds the store client's errors as values that pair a base::ErrorKind with a finished message;
 * nothing here logs, throws or keeps state. Failures of an exchange without a usable reply go
 * through ExchangeFailed, which puts the operation and URL before a reason, and the body-file,
 * handle and reply-size errors only supply their kind and reason to it. StoreRefused instead works
 * from a reply that did arrive, parsing its body and then consulting its headers. The transport
 * also nests errors: it passes the kind and text of one built here to ExchangeFailed as the
 * reason.
 */
#include "storeclient/errors.h"

#include <cctype>
#include <cstring>

#include <fmt/format.h>

#include "base/shown_prefix.h"
#include "base/system_error.h"

#include "storeclient/store_xml.h"

namespace storeclient::errors {
namespace {

using base::ErrorKind;

// "Put", "Head", ...: the operation word of an HTTP-client message.
std::string OperationName(std::string_view method) {
  std::string out(method);
  // Starts at 1 so the first letter keeps its case: "HEAD" becomes "Head". An empty method skips
  // the loop and stays empty.
  for (std::size_t i = 1; i < out.size(); ++i) {
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  }
  return out;
}

// A caller's path, URL or host as the texts show it: whole up to the longest path the
// system opens, so that the texts of every path that can name a file stay whole.
std::string Path(std::string_view text) { return base::ShownText(text, base::kShownPathBytes); }

}  // namespace

base::Error FilePathInvalid() { return {ErrorKind::kInvalidInput, "filePath invalid"}; }

base::Error FileNotRegular(std::string_view path) {
  return {ErrorKind::kInvalidInput, fmt::format("filePath {}: not a regular file", Path(path))};
}

base::Error FileUnderProc(std::string_view path) {
  return {ErrorKind::kInvalidInput, fmt::format("filePath {}: under /proc or /sys", Path(path))};
}

base::Error FileWithoutName(std::string_view path) {
  return {ErrorKind::kInvalidInput, fmt::format("filePath {}: no name left on disk", Path(path))};
}

base::Error ExchangeFailed(base::ErrorKind kind, const HttpRequest& request,
                           std::string_view reason) {
  UrlParts url = SplitUrl(request.url);
  return {kind, fmt::format("{} \"{}\": {}", OperationName(request.method),
                            Path(url.origin + url.path), reason)};
}

// `error` is an errno value: the transport passes the one pread left, or EIO when the file ended
// before the promised size.
base::Error BodyFileReadFailed(const HttpRequest& request, int error) {
  return ExchangeFailed(ErrorKind::kFileSystem, request,
                        fmt::format("read body: {}", base::SystemText(error)));
}

base::Error NoExchangeHandle(const HttpRequest& request) {
  return ExchangeFailed(ErrorKind::kInternal, request, "cannot create an HTTP exchange");
}

// OnBody stops the transfer by returning 0, which libcurl reports as a plain write error;
// FailureOf tests the flag first so that the caller gets kTooLarge and not kTransport.
base::Error ReplyTooLarge(const HttpRequest& request) {
  return ExchangeFailed(ErrorKind::kTooLarge, request, "reply body too large");
}

// The transport repeats this text after the operation and URL, so it must also read well as a
// reason.
base::Error CurlUnavailable(std::string_view why) {
  return {ErrorKind::kInternal, fmt::format("libcurl unavailable: {}", why)};
}

base::Error StoreRefused(std::string_view method, std::string_view url, const HttpReply& reply) {
  ErrorBody error = ParseErrorBody(reply.body);
  // The body's ids win, and each falls back on its own, so one may come from the body and the
  // other from a header. Without either source the id prints as empty.
  if (error.request_id.empty()) {
    error.request_id = std::string(reply.headers.Get("X-Ost-Request-Id").value_or(""));
  }
  if (error.trace_id.empty()) {
    error.trace_id = std::string(reply.headers.Get("X-Ost-Trace-Id").value_or(""));
  }
  // No space separates the code from the bracket: status 403 with code AccessDenied gives "403
  // AccessDenied(Message: ...".
  return {ErrorKind::kRemoteStatus,
          fmt::format("{} {}: {} {}(Message: {}, RequestId: {}, TraceId: {})", method, Path(url),
                      reply.status, error.code, error.message, error.request_id, error.trace_id)};
}

base::Error PartWithoutReply(std::string_view upload_id, int part_number) {
  return {ErrorKind::kTransport,
          fmt::format("UploadID {}, part {} failed to get resp content.", upload_id, part_number)};
}

base::Error CompletedWithError() {
  return {ErrorKind::kRemoteStatus, "response 200 OK, but body contains an error"};
}

base::Error XmlSyntax(std::size_t offset, std::string_view description) {
  return {ErrorKind::kInvalidInput,
          fmt::format("XML syntax error at byte {}: {}", offset, description)};
}

base::Error XmlUnexpectedRoot(std::string_view want, std::string_view have) {
  return {ErrorKind::kInvalidInput,
          fmt::format("expected element type <{}> but have <{}>", want, have)};
}

base::Error PresignWithoutHost() {
  return {ErrorKind::kInvalidInput, "presign: bucket URL has no scheme or host"};
}

base::Error HostNotAllowed(std::string_view host) {
  return {ErrorKind::kInvalidInput,
          fmt::format("host {} is not among the allowed store hosts", Path(host))};
}

base::Error HostListEmpty() {
  return {ErrorKind::kInvalidInput, "empty list: name hosts, ranges or \"*\""};
}

base::Error HostListEmptyEntry() { return {ErrorKind::kInvalidInput, "empty entry in the list"}; }

base::Error HostListBadEntry(std::string_view entry, std::string_view why) {
  return {ErrorKind::kInvalidInput, fmt::format("invalid entry \"{}\": {}", entry, why)};
}

}  // namespace storeclient::errors
