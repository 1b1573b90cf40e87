// multipart/form-data bodies: form values in memory, file parts as byte ranges of the
// request body, so uploads are never copied and vanish with the request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "web/form.h"
#include "web/request.h"

namespace web {

// Total bytes of the non-file values a multipart body may carry.
inline constexpr std::uint64_t kMaxMultipartValueBytes = 10u << 20;  // 10 MiB
// Parts a multipart body may hold.
inline constexpr std::size_t kMaxMultipartParts = 1000;
// Bytes of one part's header block.
inline constexpr std::size_t kMaxPartHeaderBytes = 64u << 10;  // 64 KiB
// Bytes read from the body at a time beyond its in-memory part.
inline constexpr std::size_t kMultipartWindowBytes = 1u << 20;  // 1 MiB
// Longest boundary accepted (longer ones would make the search window useless).
inline constexpr std::size_t kMaxBoundaryBytes = 4096;

// One file part: where its bytes sit inside the request body.
struct FilePart {
  std::string field_name;  // the form name of the part
  std::string filename;    // the last path element of the sender's file name
  std::vector<Header> header;
  std::uint64_t offset = 0;  // first byte of the content inside the body
  std::uint64_t size = 0;
};

class MultipartForm {
 public:
  // Parses `body` framed by `boundary`. Fails with errors::MultipartWithoutParts when
  // no boundary starts a part, MultipartTruncated when the body ends inside a part, or
  // another multipart message of web/errors.h; no form then.
  // `window_bytes` is how much is read at a time beyond the in-memory part of the body
  // (tests make it small to cross read boundaries everywhere).
  [[nodiscard]] static base::Result<std::unique_ptr<MultipartForm>> Parse(
      const RequestBody& body, std::string_view boundary,
      std::size_t window_bytes = kMultipartWindowBytes);

  // The boundary of a "multipart/form-data" Content-Type value. Fails with
  // errors::NotMultipart for another type or a malformed value, NoBoundary without a
  // boundary and BoundaryTooLong for one longer than kMaxBoundaryBytes.
  [[nodiscard]] static base::Result<std::string> BoundaryOf(std::string_view content_type);

  // The non-file values by name, in arrival order.
  const FormValues& Values() const { return values_; }
  // Every file part, in arrival order.
  const std::vector<FilePart>& Files() const { return files_; }

  // The first file part named `name`; fails with errors::NoSuchFile.
  [[nodiscard]] base::Result<const FilePart*> File(std::string_view name) const;

  // Hands the bytes of `part` to `sink` in chunks of at most `chunk_bytes`, in order;
  // stops at the first failure of the body or of the sink and gives it back.
  [[nodiscard]] base::Status ReadFile(const FilePart& part,
                                      const std::function<base::Status(std::string_view)>& sink,
                                      std::size_t chunk_bytes = 1u << 20) const;

 private:
  explicit MultipartForm(const RequestBody& body) : body_(&body) {}

  const RequestBody* body_;
  FormValues values_;
  std::vector<FilePart> files_;
};

}  // namespace web
