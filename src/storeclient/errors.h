// Every failure text of the store client, each with its kind. The texts reach callers
// wrapped by the upload service, so they live here and nowhere else.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "storeclient/http.h"

namespace storeclient::errors {

// A caller's path, URL or host in these texts is cut to its first base::kShownPathBytes
// (then "..."): every path that can name a file is shown whole.

// "filePath invalid": an empty local path (kInvalidInput). The local file's other failures
// are base::FileError's.
[[nodiscard]] base::Error FilePathInvalid();
// The local file is refused before it is opened for reading (kInvalidInput):
// "filePath <path>: not a regular file" (a FIFO, device or socket), "filePath <path>: under
// /proc or /sys" (before or after resolving links, and for the descriptor aliases /dev/fd
// and /dev/std*, which lead there), "filePath <path>: no name left on disk" (a file that is
// open somewhere but unlinked, as the service's own temporary files are).
[[nodiscard]] base::Error FileNotRegular(std::string_view path);
[[nodiscard]] base::Error FileUnderProc(std::string_view path);
[[nodiscard]] base::Error FileWithoutName(std::string_view path);

// "<Method> \"<url without query>\": <reason>": the HTTP client's text of an exchange that
// brought no reply, in the kind given (kConnect, kTimeout, kTransport, ...). The query is
// left out because presigned URLs carry the signature and session token there.
[[nodiscard]] base::Error ExchangeFailed(base::ErrorKind kind, const HttpRequest& request,
                                         std::string_view reason);
// ExchangeFailed with the reasons of the client itself: the body's file range cannot be
// read ("read body: <System message>", kFileSystem), no exchange handle ("cannot create an HTTP
// exchange", kInternal), or a reply body beyond the limit ("reply body too large", kTooLarge).
[[nodiscard]] base::Error BodyFileReadFailed(const HttpRequest& request, int error);
[[nodiscard]] base::Error NoExchangeHandle(const HttpRequest& request);
[[nodiscard]] base::Error ReplyTooLarge(const HttpRequest& request);
// "libcurl unavailable: <why>" (kInternal).
[[nodiscard]] base::Error CurlUnavailable(std::string_view why);

// "<METHOD> <url>: <status> <Code>(Message: <m>, RequestId: <r>, TraceId: <t>)" of a reply
// outside 200-299; request and trace ids fall back to the "X-Ost-Request-Id" and
// "X-Ost-Trace-Id" reply headers (kRemoteStatus).
[[nodiscard]] base::Error StoreRefused(std::string_view method, std::string_view url,
                                       const HttpReply& reply);
// "UploadID <id>, part <n> failed to get resp content.": no attempt got a reply (kTransport).
[[nodiscard]] base::Error PartWithoutReply(std::string_view upload_id, int part_number);
// "response 200 OK, but body contains an error": completion without an ETag (kRemoteStatus).
[[nodiscard]] base::Error CompletedWithError();

// "XML syntax error at byte <offset>: <description>" (kInvalidInput).
[[nodiscard]] base::Error XmlSyntax(std::size_t offset, std::string_view description);
// "expected element type <want> but have <have>" (kInvalidInput).
[[nodiscard]] base::Error XmlUnexpectedRoot(std::string_view want, std::string_view have);

// "presign: bucket URL has no scheme or host" (kInvalidInput).
[[nodiscard]] base::Error PresignWithoutHost();

// The store host policy (kInvalidInput). "host <host> is not among the allowed store
// hosts": a target, a proxy or a connected address the policy refuses.
[[nodiscard]] base::Error HostNotAllowed(std::string_view host);
// The list's own faults: "empty list: name hosts, ranges or \"*\"", "empty entry in the
// list", and "invalid entry \"<entry>\": <why>".
[[nodiscard]] base::Error HostListEmpty();
[[nodiscard]] base::Error HostListEmptyEntry();
[[nodiscard]] base::Error HostListBadEntry(std::string_view entry, std::string_view why);

}  // namespace storeclient::errors
