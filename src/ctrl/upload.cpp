#include "ctrl/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/system_error.h"
#include "ctrl/ctrl_model/upload_to_ost_model.h"
#include "ctrl/ctrl_model/upload_to_ost_proxy_model.h"
#include "ctrl/handler.h"
#include "ctrl/errors.h"
#include "ctrl/service/upload_to_ost.h"
#include "keykit/random/random_bytes.h"
#include "storeclient/credentials.h"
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

// Streams the part into a new file `name` (mode 0444, read-only for everyone). A file that
// could not be written completely is deleted again, so a failure leaves nothing behind.
base::Status WriteTempFile(const web::MultipartForm& form, const web::FilePart& part,
                           const std::string& name) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0444);
  if (fd < 0) return base::Fail(base::FileError("open", name, errno));
  auto written = form.ReadFile(part, [&](std::string_view chunk) -> base::Status {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return base::Fail(base::FileError("write", name, errno));
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  });
  bool closed = ::close(fd) == 0;
  int close_errno = errno;
  if (written.has_value() && !closed) {
    written = base::Fail(base::FileError("close", name, close_errno));
  }
  if (!written.has_value()) ::unlink(name.c_str());
  return written;
}

// The temporary files of form uploads that are on disk now, so that the end of the process
// can remove those whose deletion has not run yet. Whoever takes a name deletes the file.
class TempFiles {
 public:
  static TempFiles& Instance() {
    static TempFiles files;
    return files;
  }
  void Add(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.insert(path);
  }
  bool Take(const std::string& path) {
    std::lock_guard lock(mutex_);
    return paths_.erase(path) == 1;
  }
  std::vector<std::string> TakeAll() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all(paths_.begin(), paths_.end());
    paths_.clear();
    return all;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

// Deletes `path` on a background task that nobody waits for; a failed deletion prints
// errors::RemoveFailureLine to the request's `console`.
void RemoveInBackground(std::string path, web::RequestConsole console) {
  std::thread([path = std::move(path), console = std::move(console)] {
    if (!TempFiles::Instance().Take(path)) return;  // the process's end took it
    if (::unlink(path.c_str()) != 0) console.Print(errors::RemoveFailureLine(path, errno));
  }).detach();
}

// Deletes the temporary file when the handler ends, however it ends.
class RemoveWhenDone {
 public:
  RemoveWhenDone(std::string path, web::RequestConsole console)
      : path_(std::move(path)), console_(std::move(console)) {}
  ~RemoveWhenDone() { RemoveInBackground(std::move(path_), std::move(console_)); }
  RemoveWhenDone(const RemoveWhenDone&) = delete;
  RemoveWhenDone& operator=(const RemoveWhenDone&) = delete;

 private:
  std::string path_;
  web::RequestConsole console_;
};

// The size of a file that was just uploaded, for the metrics; 0 when it cannot be read.
std::uint64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The JSON routes: the record names a file of the service's disk.
template <class Record>
void ServeLocalFile(web::Context& c, std::string_view route) {
  Record req;
  if (!BindOrReply(c, route, req)) return;
  auto uploaded = service::UploadToOst(req.ost_path, TakeCredentials(req), req.file_path,
                                       ProxyOf(req), c.console());
  if (!uploaded.has_value()) {
    c.console().Print(errors::ServiceFailureLine(route, uploaded.error()));
    c.NoteFailure(uploaded.error().kind());
    ReplyErr(c, uploaded.error().text());
    return;
  }
  c.NoteUploadedBytes(FileSize(req.file_path));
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
    c.console().Print(errors::FilePartLine(part.error()));
    ReplyErr(c, part.error().text());
    return;
  }
  // The part is streamed from the request body into the temporary file below rather than
  // copied into one buffer first; an empty part reads as end of file.
  if ((*part)->size == 0) {
    base::Error empty = errors::EmptyFilePart();
    c.console().Print(errors::FileReadLine(empty));
    ReplyErr(c, empty.text());
    return;
  }
  if (auto free = service::isExist(ost_url, credentials, proxy_addr, c.console());
      !free.has_value()) {
    c.NoteFailure(free.error().kind());
    ReplyErr(c, errors::KeyCheckFailureText(free.error()));
    return;
  }
  std::string temp_name = NewTempFileName();
  TempFiles::Instance().Add(temp_name);
  if (auto written = WriteTempFile(**form, **part, temp_name); !written.has_value()) {
    (void)TempFiles::Instance().Take(temp_name);  // WriteTempFile deleted it
    ReplyErr(c, errors::KeyCheckFailureText(written.error()));
    return;
  }
  RemoveWhenDone remove_when_done(temp_name, c.console());
  if (auto uploaded =
          service::UploadToOst(ost_url, credentials, "./" + temp_name, proxy_addr, c.console());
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

void RemoveTempFiles() {
  for (const std::string& path : TempFiles::Instance().TakeAll()) ::unlink(path.c_str());
}

void HandleUploadToOst(web::Context& c) {
  ServeLocalFile<ctrl_model::UploadToOstReq>(c, kDirect);
}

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
