// The upload service: never overwrites; checks the key with a presigned HEAD and uploads
// the local file in parts only when the store answers 404.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "storeclient/bucket_url.h"

namespace service {

// The session token option of a presigned URL: "x-ost-security-token", left out when empty.
struct URLToken {
  std::string SessionToken;
  // The query options this record adds to a URL.
  storeclient::QueryOptions Options() const;
};

// Uploads the file at `filePath` to `ostUrl` over the default transport. Fails with the
// texts of SplitOstUrl and CheckKeyFree, or "upload file to ost failed, [err:%s]:".
[[nodiscard]] base::Status UploadToOst(std::string_view ostUrl, std::string_view tempSecretId,
                                       std::string_view tempSecretKey,
                                       std::string_view sessionToken, std::string_view filePath);

// As UploadToOst, with every request through the proxy `proxyAddr` (parsed before anything
// is sent: "buildProTransport failed, [err:%s]").
[[nodiscard]] base::Status UploadToOstProxy(std::string_view ostUrl,
                                            std::string_view tempSecretId,
                                            std::string_view tempSecretKey,
                                            std::string_view sessionToken,
                                            std::string_view filePath, std::string_view proxyAddr);

}  // namespace service
