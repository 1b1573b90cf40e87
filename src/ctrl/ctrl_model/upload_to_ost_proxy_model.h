// Request records of POST /uploadToOst/proxy (JSON) and POST /uploadFileToOst/proxy (form).
// The secret key and session token are wiped with the record.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/secret.h"
#include "web/binding.h"

namespace ctrl::ctrl_model {

// As UploadToOstReq, with the proxy every store request goes through. JSON keys only.
struct UploadToOstProxyReq {
  std::string ost_path;
  std::string temp_secret_id;
  base::SecretText temp_secret_key;
  base::SecretText session_token;
  std::string file_path;
  std::string proxy_addr;

  static constexpr std::string_view kName = "UploadToOstProxyReq";
  static constexpr auto kFields = std::to_array<web::Field<UploadToOstProxyReq>>({
      {"OstPath", "ostPath", "", web::kRequired, &UploadToOstProxyReq::ost_path},
      {"TempSecretId", "tempSecretId", "", web::kRequired, &UploadToOstProxyReq::temp_secret_id},
      {"TempSecretKey", "tempSecretKey", "", web::kRequired, &UploadToOstProxyReq::temp_secret_key},
      {"SessionToken", "sessionToken", "", web::kRequired, &UploadToOstProxyReq::session_token},
      {"FilePath", "filePath", "", web::kRequired, &UploadToOstProxyReq::file_path},
      {"ProxyAddr", "proxyAddr", "", web::kRequired, &UploadToOstProxyReq::proxy_addr},
  });
};

// As UploadFileToOstReq, with the proxy. Form keys only.
struct UploadFileToOstProxyReq {
  std::string ost_path;
  std::string temp_secret_id;
  base::SecretText temp_secret_key;
  base::SecretText session_token;
  std::string proxy_addr;
  std::string name;

  static constexpr std::string_view kName = "UploadFileToOstProxyReq";
  static constexpr auto kFields = std::to_array<web::Field<UploadFileToOstProxyReq>>({
      {"OstPath", "", "ostPath", web::kRequired, &UploadFileToOstProxyReq::ost_path},
      {"TempSecretId", "", "tempSecretId", web::kRequired,
       &UploadFileToOstProxyReq::temp_secret_id},
      {"TempSecretKey", "", "tempSecretKey", web::kRequired,
       &UploadFileToOstProxyReq::temp_secret_key},
      {"SessionToken", "", "sessionToken", web::kRequired, &UploadFileToOstProxyReq::session_token},
      {"ProxyAddr", "", "proxyAddr", web::kRequired, &UploadFileToOstProxyReq::proxy_addr},
      {"Name", "", "name", web::kRequired, &UploadFileToOstProxyReq::name},
  });
};

}  // namespace ctrl::ctrl_model
