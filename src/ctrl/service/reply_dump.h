// A one-line dump of a store reply for "head file failed, resp: %+v".
#pragma once

#include <string>

#include "storeclient/http.h"

namespace ctrl::service {

// The reference the dump shows for the body, the request and the TLS state: shaped as a
// reference always was, and the same every time, so that no address of the process (which
// would weaken its address-space randomisation) reaches a caller.
inline constexpr std::string_view kReferenceMarker = "0xc000000000";

// Every field by name: status line, code, protocol and version, header fields (canonical
// names, sorted), content length, transfer encodings, close and uncompressed flags,
// trailer; the body, request and TLS state only as kReferenceMarker ("<nil>" for no TLS).
// Never fails.
std::string DumpReply(const storeclient::HttpReply& reply);

}  // namespace ctrl::service
