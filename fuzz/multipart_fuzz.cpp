// Feeds arbitrary multipart bodies to the multipart reader: the first byte picks the
// boundary's length, the bytes after it are the boundary and then the body. Beyond not
// crashing, a body read through a tiny window (every read boundary crossed) parses exactly
// as through the default one, and every file part lies inside the body and reads whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/multipart.h"
#include "web/request.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t boundary_size = 1 + data[0] % 16;
  if (size < 1 + boundary_size) return 0;
  std::string_view boundary(reinterpret_cast<const char*>(data + 1), boundary_size);
  std::string_view bytes(reinterpret_cast<const char*>(data + 1 + boundary_size),
                         size - 1 - boundary_size);
  web::RequestBody body;
  Require(body.Append(bytes).has_value());

  auto whole = web::MultipartForm::Parse(body, boundary);
  auto windowed = web::MultipartForm::Parse(body, boundary, boundary_size + 8);
  Require(whole.has_value() == windowed.has_value());
  if (!whole.has_value()) {
    Require(whole.error().text() == windowed.error().text());
    return 0;
  }
  const web::MultipartForm& form = **whole;
  Require(form.Values() == (*windowed)->Values());
  Require(form.Files().size() == (*windowed)->Files().size());
  for (std::size_t i = 0; i < form.Files().size(); ++i) {
    const web::FilePart& part = form.Files()[i];
    const web::FilePart& other = (*windowed)->Files()[i];
    Require(part.offset == other.offset && part.size == other.size);
    Require(part.offset + part.size <= bytes.size());
    std::string read;
    auto status = form.ReadFile(
        part,
        [&](std::string_view chunk) -> base::Status {
          read += chunk;
          return {};
        },
        7);
    Require(status.has_value());
    Require(read == bytes.substr(part.offset, part.size));
  }
  return 0;
}
