// POST /uploadToOst and POST /uploadFileToOst, their existence check, the deletion of form
// uploads' temporary files, and the form-upload steps both form routes share.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ctrl/ctrl_model/upload_to_ost_model.h"
#include "storeclient/bucket_url.h"
#include "web/context.h"
#include "web/envelope.h"
#include "web/multipart.h"

namespace ctrl {

// The session token option of the existence check's presigned URL.
struct URLToken {
  std::string SessionToken;
  // "x-ost-security-token" with the token, or nothing when it is empty.
  storeclient::QueryOptions Options() const;
};

// One request of each route.
struct UploadToOstHandler {
  ctrl_model::UploadToOstReq Req;
};
struct UploadFileToOstHandler {
  ctrl_model::UploadFileToOstReq Req;
  const web::MultipartForm* File = nullptr;  // the form holding the "file" part
  const web::FilePart* Fh = nullptr;         // the "file" part: name, header, size
};

// POST /uploadToOst: uploads the file `filePath` of the service's disk. Replies
// {"err":""} or {"err":"<text>"}; always status 200.
void UploadToOst(web::Context& c);

// POST /uploadFileToOst: uploads the form's "file" part under `ostPath` + `name` through a
// temporary file. Replies {"err":""} or {"err":"<text>"}; always status 200.
void UploadFileToOst(web::Context& c);

// No error when the store answers the presigned HEAD for `ostUrl` with 404; otherwise the
// existence check's error text ("key already exists", "head file failed, ...", ...).
[[nodiscard]] base::Status isExist(std::string_view ostUrl, std::string_view tempSecretId,
                                   std::string_view tempSecretKey, std::string_view sessionToken);

// Deletes `tempFilePath` on a background task and returns at once; a failed deletion
// prints its text and a line feed.
void Remove(std::string tempFilePath);

// What differs between the two form routes after binding.
struct FormUploadSteps {
  std::function<base::Status(const std::string& ost_url)> is_exist;
  std::function<base::Status(const std::string& ost_url, const std::string& file_path)> upload;
  std::string_view upload_error_format;  // "service.UploadToOst err:%s\n"
  void (*remove)(std::string temp_file_path);
};

// Steps 2 to 9 of a form upload after binding: take the "file" part, refuse an empty one
// ("EOF"), check the key, write the temporary file (mode 0444, working directory), upload
// it, reply, and delete the file once the handler ends. Throws only when no random name
// can be drawn (nothing is written then).
void RunFormUpload(web::Context& c, const std::string& ost_url, const FormUploadSteps& steps);

}  // namespace ctrl
