// Request records of POST /uploadToOst/proxy (JSON) and POST /uploadFileToOst/proxy (form).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "web/binding.h"

namespace ctrl_model {

// As UploadToOstReq, with the proxy every store request goes through. JSON keys only.
struct UploadToOstProxyReq {
  std::string OstPath;
  std::string TempSecretId;
  std::string TempSecretKey;
  std::string SessionToken;
  std::string FilePath;
  std::string ProxyAddr;

  static constexpr std::string_view kName = "UploadToOstProxyReq";
  static constexpr auto kFields = std::to_array<web::Field<UploadToOstProxyReq>>({
      {"OstPath", "ostPath", "", web::kRequired, &UploadToOstProxyReq::OstPath},
      {"TempSecretId", "tempSecretId", "", web::kRequired, &UploadToOstProxyReq::TempSecretId},
      {"TempSecretKey", "tempSecretKey", "", web::kRequired, &UploadToOstProxyReq::TempSecretKey},
      {"SessionToken", "sessionToken", "", web::kRequired, &UploadToOstProxyReq::SessionToken},
      {"FilePath", "filePath", "", web::kRequired, &UploadToOstProxyReq::FilePath},
      {"ProxyAddr", "proxyAddr", "", web::kRequired, &UploadToOstProxyReq::ProxyAddr},
  });
};

// As UploadFileToOstReq, with the proxy. Form keys only.
struct UploadFileToOstProxyReq {
  std::string OstPath;
  std::string TempSecretId;
  std::string TempSecretKey;
  std::string SessionToken;
  std::string ProxyAddr;
  std::string Name;

  static constexpr std::string_view kName = "UploadFileToOstProxyReq";
  static constexpr auto kFields = std::to_array<web::Field<UploadFileToOstProxyReq>>({
      {"OstPath", "", "ostPath", web::kRequired, &UploadFileToOstProxyReq::OstPath},
      {"TempSecretId", "", "tempSecretId", web::kRequired, &UploadFileToOstProxyReq::TempSecretId},
      {"TempSecretKey", "", "tempSecretKey", web::kRequired, &UploadFileToOstProxyReq::TempSecretKey},
      {"SessionToken", "", "sessionToken", web::kRequired, &UploadFileToOstProxyReq::SessionToken},
      {"ProxyAddr", "", "proxyAddr", web::kRequired, &UploadFileToOstProxyReq::ProxyAddr},
      {"Name", "", "name", web::kRequired, &UploadFileToOstProxyReq::Name},
  });
};

}  // namespace ctrl_model
