// A one-line dump of a store reply for "head file failed, resp: %+v".
#pragma once

#include <string>

#include "storeclient/http.h"

namespace service {

// Every field by name: status line, code, protocol and version, header fields (canonical
// names, sorted), content length, transfer encodings, close and uncompressed flags,
// trailer; the body, request and TLS state only as references. Never fails.
std::string DumpReply(const storeclient::HttpReply& reply, const void* request);

}  // namespace service
