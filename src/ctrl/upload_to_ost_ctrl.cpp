/*
 * Handles two upload requests: one sends a file already on the local disk, the other a file
 * carried in a form. The form handler passes its key check, upload and removal as steps to
 * RunFormUpload, which fixes their order and keeps the temporary file on disk only around the
 * upload. Errors travel back as base::Status or base::Result and end as the text of a single
 * reply.
 */
#include "ctrl/upload_to_ost_ctrl.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <stdexcept>
#include <thread>

#include "ctrl/service/existence_check.h"
#include "ctrl/service/ost_url.h"
#include "ctrl/service/upload_to_ost.h"
#include "web/binding.h"
#include "web/console.h"

namespace ctrl {
namespace {

std::string SystemMessage(int error) {
  std::string text = std::strerror(error);
  // Lower-cases the first letter, so that "No such file or directory" reads on after a prefix such
  // as "open x: ".
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// A random version 4 UUID in canonical form; throws when the random source fails, so
// the request ends in the recovery layer before anything is written.
std::string NewTempFileName() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw std::runtime_error("crypto/rand: no random bytes for the temporary file name");
  }
  // Sets the version digit to 4 and, on the next line, the top two bits of byte 8 to binary 10:
  // 0xab becomes 0x4b and 0xff becomes 0xbf.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// Streams the part into a new file `name` (mode 0444). A file that could not be written
// completely is deleted again, so a failure leaves nothing behind.
base::Status WriteTempFile(const web::MultipartForm& form, const web::FilePart& part,
                           const std::string& name) {
  // The read-only mode governs later opens; this descriptor can still write to the file it
  // creates. A failed open returns before the unlink below, so nothing is deleted then.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0444);
  if (fd < 0) return base::Fail(fmt::format("open {}: {}", name, SystemMessage(errno)));
  auto written = form.ReadFile(part, [&](std::string_view chunk) -> base::Status {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return base::Fail(fmt::format("write {}: {}", name, SystemMessage(errno)));
      // write may take only part of the chunk, so the loop goes on with the rest.
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  });
  bool closed = ::close(fd) == 0;
  // Saved at once, because later calls may change errno. A write error takes precedence over a
  // close error, being the earlier cause.
  int close_errno = errno;
  if (written.has_value() && !closed) {
    written = base::Fail(fmt::format("close {}: {}", name, SystemMessage(close_errno)));
  }
  if (!written.has_value()) ::unlink(name.c_str());
  return written;
}

// Deletes the temporary file when the handler ends, however it ends.
class RemoveWhenDone {
 public:
  RemoveWhenDone(void (*remove)(std::string), std::string path)
      : remove_(remove), path_(std::move(path)) {}
  ~RemoveWhenDone() { remove_(std::move(path_)); }
  // A copy would remove the same path a second time.
  RemoveWhenDone(const RemoveWhenDone&) = delete;
  RemoveWhenDone& operator=(const RemoveWhenDone&) = delete;

 private:
  void (*remove_)(std::string);
  std::string path_;
};

void Reply(web::Context& c, std::string err) {
  web::ReplyEnvelope reply;
  reply.SetErr(std::move(err));
  web::Render(c, reply);
}

}  // namespace

storeclient::QueryOptions URLToken::Options() const {
  return service::URLToken{SessionToken}.Options();
}

// Success means the key is free; an error means that it is taken or that the check itself failed.
// The null transport selects the default one.
base::Status isExist(std::string_view ostUrl, std::string_view tempSecretId,
                     std::string_view tempSecretKey, std::string_view sessionToken) {
  BASE_ASSIGN_OR_RETURN(service::OstTarget target, service::SplitOstUrl(ostUrl));
  return service::CheckKeyFree(target, tempSecretId, tempSecretKey,
                               URLToken{std::string(sessionToken)}.Options(), nullptr);
}

void Remove(std::string tempFilePath) {
  // The thread owns the path, since the caller's string is gone by the time it runs. The reply
  // does not wait for the deletion, and a failure is only printed.
  std::thread([path = std::move(tempFilePath)] {
    if (::unlink(path.c_str()) != 0) {
      web::PrintOut(fmt::format("remove {}: {}\n", path, SystemMessage(errno)));
    }
  }).detach();
}

// The steps run from cheap to costly: find the part, refuse an empty one, ask for the key, write
// the file, upload. A taken key thus costs no disk write.
void RunFormUpload(web::Context& c, const std::string& ost_url, const FormUploadSteps& steps) {
  auto form = c.Multipart();
  base::Result<const web::FilePart*> part =
      form.has_value() ? (*form)->File("file") : base::Fail(form.error());
  if (!part.has_value()) {
    web::PrintOut(fmt::sprintf("Invalid upload file http request, errmsg: %s", part.error().text()));
    Reply(c, part.error().text());
    return;
  }
  // The part is streamed from the request body into the temporary file below rather than
  // copied into one buffer first; an empty part reads as end of file.
  if ((*part)->size == 0) {
    web::PrintOut("File.Read err: EOF");
    Reply(c, "EOF");
    return;
  }
  if (auto free = steps.is_exist(ost_url); !free.has_value()) {
    Reply(c, fmt::sprintf("fileName is Exist ,err:%s\n", free.error().text()));
    return;
  }
  std::string temp_name = NewTempFileName();
  if (auto written = WriteTempFile(**form, **part, temp_name); !written.has_value()) {
    Reply(c, fmt::sprintf("fileName is Exist ,err:%s\n", written.error().text()));
    return;
  }
  // Created only after a successful write, because WriteTempFile deletes its own failures. From
  // here on each way out removes the file, an exception from the upload included.
  RemoveWhenDone remove_when_done(steps.remove, temp_name);
  if (auto uploaded = steps.upload(ost_url, "./" + temp_name); !uploaded.has_value()) {
    // The format must hold exactly one "%s", which takes the error text.
    Reply(c, fmt::sprintf(std::string(steps.upload_error_format), uploaded.error().text()));
    return;
  }
  Reply(c, "");
}

void UploadToOst(web::Context& c) {
  UploadToOstHandler h;
  if (auto bound = web::Bind(c, h.Req); !bound.has_value()) {
    web::PrintOut(fmt::sprintf("UploadToOst ShouldBind err %s", bound.error().text()));
    Reply(c, bound.error().text());
    return;
  }
  const auto& req = h.Req;
  // The file belongs to the service's disk and is left there afterwards, unlike the form upload's
  // temporary file.
  if (auto uploaded = service::UploadToOst(req.OstPath, req.TempSecretId, req.TempSecretKey,
                                           req.SessionToken, req.FilePath);
      !uploaded.has_value()) {
    web::PrintOut(fmt::sprintf("service.UploadToOst err:%s\n", uploaded.error().text()));
    Reply(c, uploaded.error().text());
    return;
  }
  Reply(c, "");
}

void UploadFileToOst(web::Context& c) {
  UploadFileToOstHandler h;
  if (auto bound = web::Bind(c, h.Req); !bound.has_value()) {
    web::PrintOut(fmt::sprintf("UploadToOst ShouldBind err %s", bound.error().text()));
    Reply(c, bound.error().text());
    return;
  }
  const auto& req = h.Req;
  // The lambdas hold references to this frame's request, which is valid because RunFormUpload
  // calls them before it returns; they must not be kept longer.
  FormUploadSteps steps{
      [&](const std::string& url) {
        return isExist(url, req.TempSecretId, req.TempSecretKey, req.SessionToken);
      },
      [&](const std::string& url, const std::string& path) {
        return service::UploadToOst(url, req.TempSecretId, req.TempSecretKey, req.SessionToken,
                                    path);
      },
      "service.UploadToOst err:%s\n", &Remove};
  RunFormUpload(c, fmt::sprintf("%s%s", req.OstPath, req.Name), steps);
}

}  // namespace ctrl
