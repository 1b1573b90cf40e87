// Request records of POST /uploadToOst (JSON) and POST /uploadFileToOst (multipart form).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "web/binding.h"

namespace ctrl_model {

// A file on the service's disk to store at the object URL `OstPath`. JSON keys only.
struct UploadToOstReq {
  std::string OstPath;
  std::string TempSecretId;
  std::string TempSecretKey;
  std::string SessionToken;
  std::string FilePath;

  static constexpr std::string_view kName = "UploadToOstReq";
  static constexpr auto kFields = std::to_array<web::Field<UploadToOstReq>>({
      {"OstPath", "ostPath", "", web::kRequired, &UploadToOstReq::OstPath},
      {"TempSecretId", "tempSecretId", "", web::kRequired, &UploadToOstReq::TempSecretId},
      {"TempSecretKey", "tempSecretKey", "", web::kRequired, &UploadToOstReq::TempSecretKey},
      {"SessionToken", "sessionToken", "", web::kRequired, &UploadToOstReq::SessionToken},
      {"FilePath", "filePath", "", web::kRequired, &UploadToOstReq::FilePath},
  });
};

// The form fields beside the "file" part: the object goes to `OstPath` + `Name`. Form keys only.
struct UploadFileToOstReq {
  std::string OstPath;
  std::string TempSecretId;
  std::string TempSecretKey;
  std::string SessionToken;
  std::string Name;

  static constexpr std::string_view kName = "UploadFileToOstReq";
  static constexpr auto kFields = std::to_array<web::Field<UploadFileToOstReq>>({
      {"OstPath", "", "ostPath", web::kRequired, &UploadFileToOstReq::OstPath},
      {"TempSecretId", "", "tempSecretId", web::kRequired, &UploadFileToOstReq::TempSecretId},
      {"TempSecretKey", "", "tempSecretKey", web::kRequired, &UploadFileToOstReq::TempSecretKey},
      {"SessionToken", "", "sessionToken", web::kRequired, &UploadFileToOstReq::SessionToken},
      {"Name", "", "name", web::kRequired, &UploadFileToOstReq::Name},
  });
};

}  // namespace ctrl_model
