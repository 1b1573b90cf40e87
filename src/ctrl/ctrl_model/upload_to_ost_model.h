// Request records of POST /uploadToOst (JSON) and POST /uploadFileToOst (multipart form).
// The secret key and session token are wiped with the record.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/secret.h"
#include "web/binding.h"

namespace ctrl::ctrl_model {

// A file on the service's disk to store at the object URL `ost_path`. JSON keys only.
struct UploadToOstReq {
  std::string ost_path;
  std::string temp_secret_id;
  base::SecretText temp_secret_key;
  base::SecretText session_token;
  std::string file_path;

  static constexpr std::string_view kName = "UploadToOstReq";
  static constexpr auto kFields = std::to_array<web::Field<UploadToOstReq>>({
      {"OstPath", "ostPath", "", web::kRequired, &UploadToOstReq::ost_path},
      {"TempSecretId", "tempSecretId", "", web::kRequired, &UploadToOstReq::temp_secret_id},
      {"TempSecretKey", "tempSecretKey", "", web::kRequired, &UploadToOstReq::temp_secret_key},
      {"SessionToken", "sessionToken", "", web::kRequired, &UploadToOstReq::session_token},
      {"FilePath", "filePath", "", web::kRequired, &UploadToOstReq::file_path},
  });
};

// The form fields beside the "file" part: the object goes to `ost_path` + `name`. Form
// keys only.
struct UploadFileToOstReq {
  std::string ost_path;
  std::string temp_secret_id;
  base::SecretText temp_secret_key;
  base::SecretText session_token;
  std::string name;

  static constexpr std::string_view kName = "UploadFileToOstReq";
  static constexpr auto kFields = std::to_array<web::Field<UploadFileToOstReq>>({
      {"OstPath", "", "ostPath", web::kRequired, &UploadFileToOstReq::ost_path},
      {"TempSecretId", "", "tempSecretId", web::kRequired, &UploadFileToOstReq::temp_secret_id},
      {"TempSecretKey", "", "tempSecretKey", web::kRequired, &UploadFileToOstReq::temp_secret_key},
      {"SessionToken", "", "sessionToken", web::kRequired, &UploadFileToOstReq::session_token},
      {"Name", "", "name", web::kRequired, &UploadFileToOstReq::name},
  });
};

}  // namespace ctrl::ctrl_model
