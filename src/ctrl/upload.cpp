#include "ctrl/upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/system_error.h"
#include "ctrl/ctrl_model/upload_to_ost_model.h"
#include "ctrl/ctrl_model/upload_to_ost_proxy_model.h"
#include "ctrl/errors.h"
#include "ctrl/handler.h"
#include "ctrl/service/upload_to_ost.h"
#include "keykit/random/random_bytes.h"
#include "storeclient/credentials.h"
#include "storeclient/local_file.h"
#include "web/multipart.h"

namespace ctrl {
namespace {

// The name that a route's texts carry: its bind-failure line and the "service.%s err:"
// text. A form route shares it with its JSON twin.
constexpr std::string_view kDirect = "UploadToOst";
constexpr std::string_view kProxy = "UploadToOstProxy";

// The credentials of a bound record; its secrets move into them.
template <class Record>
storeclient::Credentials TakeCredentials(Record& req) {
  return {req.temp_secret_id, std::move(req.temp_secret_key), std::move(req.session_token)};
}

// The proxy of a /proxy route's record; nothing for the direct routes.
template <class Record>
std::optional<std::string_view> ProxyOf(const Record& req) {
  if constexpr (requires { req.proxy_addr; }) {
    return req.proxy_addr;
  } else {
    return std::nullopt;
  }
}

// A random version 4 UUID in canonical form; throws when the random source fails, so
// the request ends in the recovery layer before anything is written.
std::string NewTempFileName() {
  std::uint8_t bytes[16];
  if (!keykit::random::FillRandom(bytes)) {
    throw std::runtime_error("crypto/rand: no random bytes for the temporary file name");
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// A new file in the working directory that has no name on disk (mode 0600): no path a
// caller names can reach it, and it vanishes with its descriptor however the request
// ends. When no unnamed file can be made (a file system without them, or a directory that
// is gone), the file is created under `name` and unlinked at once: that attempt's failure
// is the one reported, in the same words as for any file.
base::Result<int> OpenUnnamedFile(const std::string& name) {
  int fd = ::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return base::Fail(base::FileError("open", name, errno));
  if (::unlink(name.c_str()) != 0) {
    int error = errno;
    ::close(fd);
    return base::Fail(base::FileError("remove", name, error));
  }
  return fd;
}

// Streams the part into an unnamed file (see OpenUnnamedFile); `name` stands for it in
// error texts. A failure leaves nothing behind.
base::Result<storeclient::LocalFile> WriteTempFile(const web::MultipartForm& form,
                                                   const web::FilePart& part,
                                                   const std::string& name) {
  BASE_ASSIGN_OR_RETURN(int fd, OpenUnnamedFile(name));
  std::uint64_t offset = 0;
  auto written = form.ReadFile(part, [&](std::string_view chunk) -> base::Status {
    while (!chunk.empty()) {
      ssize_t n = ::pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return base::Fail(base::FileError("write", name, errno));
      chunk.remove_prefix(static_cast<std::size_t>(n));
      offset += static_cast<std::uint64_t>(n);
    }
    return {};
  });
  if (!written.has_value()) {
    ::close(fd);
    return base::Fail(std::move(written).error());
  }
  return storeclient::LocalFile::Adopt(fd, name);
}

// The JSON routes: the record names a file of the service's disk.
template <class Record>
void ServeLocalFile(web::Context& c, std::string_view route) {
  Record req;
  if (!BindOrReply(c, route, req)) return;
  auto uploaded = service::UploadToOst(req.ost_path, TakeCredentials(req), req.file_path,
                                       ProxyOf(req), c.console());
  if (!uploaded.has_value()) {
    c.NoteFailure(uploaded.error().kind());
    ReplyFailureWithLine(c, errors::ServiceFailureLine(route, uploaded.error()), uploaded.error());
    return;
  }
  c.NoteUploadedBytes(*uploaded);
  ReplyErr(c, "");
}

// The form routes after binding. Every failure replies and ends the request at once; only
// the first two print a line.
void UploadFormFile(web::Context& c, std::string_view route, const std::string& ost_url,
                    const storeclient::Credentials& credentials,
                    std::optional<std::string_view> proxy_addr) {
  auto form = c.Multipart();
  base::Result<const web::FilePart*> part =
      form.has_value() ? (*form)->File("file") : base::Fail(form.error());
  if (!part.has_value()) {
    ReplyFailureWithLine(c, errors::FilePartLine(part.error()), part.error());
    return;
  }
  // The part is streamed from the request body into the temporary file below rather than
  // copied into one buffer first; an empty part reads as end of file.
  if ((*part)->size == 0) {
    const base::Error empty = errors::EmptyFilePart();
    ReplyFailureWithLine(c, errors::FileReadLine(empty), empty);
    return;
  }
  if (auto free = service::isExist(ost_url, credentials, proxy_addr, c.console());
      !free.has_value()) {
    c.NoteFailure(free.error().kind());
    ReplyErr(c, errors::KeyCheckFailureText(free.error()));
    return;
  }
  // The temporary file goes to the upload as its descriptor: it has no name to pass.
  std::string temp_name = NewTempFileName();
  auto written = WriteTempFile(**form, **part, temp_name);
  if (!written.has_value()) {
    ReplyErr(c, errors::KeyCheckFailureText(written.error()));
    return;
  }
  if (auto uploaded = service::UploadToOst(ost_url, credentials, *written, proxy_addr, c.console());
      !uploaded.has_value()) {
    c.NoteFailure(uploaded.error().kind());
    ReplyErr(c, errors::ServiceFailureText(route, uploaded.error()));
    return;
  }
  c.NoteUploadedBytes((*part)->size);
  ReplyErr(c, "");
}

// The form routes: the object goes to `ost_path` + `name`, with no separator.
template <class Record>
void ServeFormFile(web::Context& c, std::string_view route) {
  Record req;
  if (!BindOrReply(c, route, req)) return;
  UploadFormFile(c, route, req.ost_path + req.name, TakeCredentials(req), ProxyOf(req));
}

}  // namespace

void HandleUploadToOst(web::Context& c) { ServeLocalFile<ctrl_model::UploadToOstReq>(c, kDirect); }

void HandleUploadToOstProxy(web::Context& c) {
  ServeLocalFile<ctrl_model::UploadToOstProxyReq>(c, kProxy);
}

void HandleUploadFileToOst(web::Context& c) {
  ServeFormFile<ctrl_model::UploadFileToOstReq>(c, kDirect);
}

void HandleUploadFileToOstProxy(web::Context& c) {
  ServeFormFile<ctrl_model::UploadFileToOstProxyReq>(c, kProxy);
}

}  // namespace ctrl
