// POST /uploadToOst/proxy and POST /uploadFileToOst/proxy: the upload routes whose store
// requests all go through the proxy named in the request.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "ctrl/ctrl_model/upload_to_ost_proxy_model.h"
#include "storeclient/bucket_url.h"
#include "web/context.h"
#include "web/multipart.h"

namespace ctrl {

// The session token option of the proxied existence check.
struct URLTokenProxy {
  std::string SessionToken;
  // "x-ost-security-token" with the token, or nothing when it is empty.
  storeclient::QueryOptions Options() const;
};

// One request of each route.
struct UploadToOstProxyHandler {
  ctrl_model::UploadToOstProxyReq Req;
};
struct UploadFileToOstProxyHandler {
  ctrl_model::UploadFileToOstProxyReq Req;
  const web::MultipartForm* File = nullptr;
  const web::FilePart* Fh = nullptr;
};

// POST /uploadToOst/proxy: as UploadToOst, through `proxyAddr`. Always status 200.
void UploadToOstProxy(web::Context& c);

// POST /uploadFileToOst/proxy: as UploadFileToOst, through `proxyAddr`. Always status 200.
void UploadFileToOstProxy(web::Context& c);

// As isExist, with the HEAD sent through `proxyAddr`; a bad address fails with
// "buildProTransport failed, [err:%s]" before anything is sent.
[[nodiscard]] base::Status isExistProxy(std::string_view ostUrl, std::string_view tempSecretId,
                                        std::string_view tempSecretKey,
                                        std::string_view sessionToken, std::string_view proxyAddr);

// Deletes `tempFilePath` on a background task and returns at once; a failed deletion
// prints its text and a line feed.
void remove(std::string tempFilePath);

}  // namespace ctrl
