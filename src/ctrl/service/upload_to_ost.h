// The upload service behind the four upload routes: it never overwrites. It checks the
// key with a presigned HEAD and uploads the local file in parts only when the store
// answers 404. With `proxy_addr` every request goes through that proxy; without it the
// environment's proxy settings apply. That is the only difference between the routes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "storeclient/credentials.h"
#include "storeclient/local_file.h"
#include "web/request_console.h"

namespace ctrl::service {

// Lines the service prints go to `console`, the request's.
//
// No error when the key of `ost_url` is free. Fails with the errors of SplitOstUrl,
// TransportFor and CheckKeyFree; a bad `proxy_addr` fails before anything is sent.
[[nodiscard]] base::Status isExist(std::string_view ost_url,
                                   const storeclient::Credentials& credentials,
                                   std::optional<std::string_view> proxy_addr,
                                   const web::RequestConsole& console);

// Parts of one upload sent at the same time from now on (1 to
// storeclient::kMaxPartsInFlight; 1, the default, sends them one after another). Set once
// at start, before serving.
void SetPartsInFlight(int parts);

// Uploads the file at `file_path` to `ost_url` once isExist finds the key free, and gives
// the bytes stored. Fails as isExist does, or with errors::UploadFailed around the store
// client's error.
[[nodiscard]] base::Result<std::uint64_t> UploadToOst(std::string_view ost_url,
                                                      const storeclient::Credentials& credentials,
                                                      std::string_view file_path,
                                                      std::optional<std::string_view> proxy_addr,
                                                      const web::RequestConsole& console);

// The same for a file the service already holds open (a form upload's temporary file),
// read through its descriptor.
[[nodiscard]] base::Result<std::uint64_t> UploadToOst(std::string_view ost_url,
                                                      const storeclient::Credentials& credentials,
                                                      const storeclient::LocalFile& file,
                                                      std::optional<std::string_view> proxy_addr,
                                                      const web::RequestConsole& console);

}  // namespace ctrl::service
