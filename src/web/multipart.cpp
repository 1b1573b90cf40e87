#include "web/multipart.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "web/context.h"
#include "web/errors.h"

namespace web {
namespace {

constexpr std::uint64_t kNotFound = ~std::uint64_t{0};

// Bytes looked at after a boundary: "--" or white space and a line end.
constexpr std::size_t kMaxBoundaryLineBytes = 1024;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

bool IsLwsp(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (IsLwsp(text.front()) || text.front() == '\r' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (IsLwsp(text.back()) || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool IsTokenChar(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b <= 0x20 || b >= 0x7F) return false;
  return std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

// A header value of the form `type; key=value; key="quoted value"`: the lower-case type
// and its parameters (keys in lower case). Nothing on a syntax error.
struct MediaType {
  std::string type;
  std::map<std::string, std::string, std::less<>> params;
};

std::optional<MediaType> ParseMediaType(std::string_view value) {
  MediaType media;
  std::size_t semi = value.find(';');
  media.type = ToLower(Trim(value.substr(0, semi)));
  if (media.type.empty()) return std::nullopt;
  if (semi == std::string_view::npos) return media;
  std::string_view rest = value.substr(semi + 1);
  for (;;) {
    rest = Trim(rest);
    if (rest.empty()) return media;
    std::size_t key_end = 0;
    while (key_end < rest.size() && IsTokenChar(rest[key_end])) ++key_end;
    std::string key = ToLower(rest.substr(0, key_end));
    rest.remove_prefix(key_end);
    if (key.empty() || rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);
    std::string param;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        param += rest[i];
      }
      if (i == rest.size()) return std::nullopt;  // unterminated quote
      rest.remove_prefix(i + 1);
    } else {
      std::size_t end = 0;
      while (end < rest.size() && IsTokenChar(rest[end])) ++end;
      if (end == 0) return std::nullopt;
      param = rest.substr(0, end);
      rest.remove_prefix(end);
    }
    if (media.params.contains(key)) return std::nullopt;
    media.params.emplace(std::move(key), std::move(param));
    rest = Trim(rest);
    if (rest.empty()) return media;
    if (rest.front() != ';') return std::nullopt;
    rest.remove_prefix(1);
  }
}

// The last element of a slash-separated path, as a file name must not climb directories.
std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path.empty() ? "." : std::string(path);
}

// Reads the body through a window: zero-copy over the in-memory part, 1 MiB copies
// beyond it. Searches move forward only, so every byte is read a bounded number of times.
class BodyScanner {
 public:
  BodyScanner(const RequestBody& body, std::size_t window_bytes)
      : body_(body), size_(body.size()), window_bytes_(window_bytes) {}

  std::uint64_t size() const { return size_; }

  // Offset of the first `needle` lying wholly inside [from, size), or kNotFound.
  base::Result<std::uint64_t> Find(std::string_view needle, std::uint64_t from) {
    while (from + needle.size() <= size_) {
      std::uint64_t end = start_ + window_.size();
      if (from < start_ || from >= end || (end - from < needle.size() && end < size_)) {
        BASE_RETURN_IF_ERROR(Load(from, needle.size()));
        end = start_ + window_.size();
      }
      std::string_view hay = window_.substr(static_cast<std::size_t>(from - start_));
      // glibc's memmem falls back to the two-way algorithm: linear even for hostile needles.
      const void* hit = ::memmem(hay.data(), hay.size(), needle.data(), needle.size());
      if (hit != nullptr) {
        return from + static_cast<std::uint64_t>(static_cast<const char*>(hit) - hay.data());
      }
      if (end >= size_) break;
      from = end - (needle.size() - 1);
    }
    return kNotFound;
  }

  // Up to out.size() bytes at `from` (fewer at the end): from the window when it holds
  // them, which after a false boundary it nearly always does, else copied into `out`.
  // Valid until the next call.
  base::Result<std::string_view> Peek(std::uint64_t from, std::span<char> out) {
    std::uint64_t end = start_ + window_.size();
    if (from >= start_ && from <= end && (from + out.size() <= end || end == size_)) {
      std::string_view held = window_.substr(static_cast<std::size_t>(from - start_));
      return held.substr(0, out.size());
    }
    BASE_ASSIGN_OR_RETURN(std::size_t got, body_.ReadAt(from, out));
    return std::string_view(out.data(), got);
  }

  // Up to `count` bytes at `from` (fewer at the end of the body).
  base::Result<std::string> Read(std::uint64_t from, std::size_t count) {
    std::string out(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - std::min(from, size_))),
        '\0');
    BASE_ASSIGN_OR_RETURN(std::size_t got, body_.ReadAt(from, out));
    out.resize(got);
    return out;
  }

 private:
  // Makes the window start at `from`, holding at least twice `needle_bytes` unless the
  // body ends first, so every search step moves forward.
  base::Status Load(std::uint64_t from, std::size_t needle_bytes) {
    std::string_view memory = body_.memory();
    if (body_.in_memory() || from + kMaxBoundaryBytes + 8 <= memory.size()) {
      window_ =
          memory.substr(static_cast<std::size_t>(std::min<std::uint64_t>(from, memory.size())));
    } else {
      buffer_.resize(std::max(window_bytes_, 2 * needle_bytes));
      BASE_ASSIGN_OR_RETURN(std::size_t got, body_.ReadAt(from, buffer_));
      window_ = std::string_view(buffer_).substr(0, got);
    }
    start_ = from;
    return {};
  }

  const RequestBody& body_;
  std::uint64_t size_;
  std::size_t window_bytes_;
  std::uint64_t start_ = 0;
  std::string_view window_;
  std::string buffer_;
};

// The parser of one body; see MultipartForm::Parse.
class Parser {
 public:
  Parser(const RequestBody& body, std::string_view boundary, std::size_t window_bytes)
      : scanner_(body, window_bytes), dash_("--" + std::string(boundary)) {}

  base::Status Run(FormValues& values, std::vector<FilePart>& files) {
    BASE_ASSIGN_OR_RETURN(std::uint64_t pos, FindFirstBoundary());
    std::size_t parts = 0;
    std::uint64_t value_bytes = 0;
    while (pos != kNotFound) {  // `pos` is the first byte of a part's header block
      if (++parts > kMaxMultipartParts) return base::Fail(errors::MultipartTooLarge());
      std::vector<Header> header;
      BASE_ASSIGN_OR_RETURN(std::uint64_t content, ReadHeader(pos, header));
      BASE_ASSIGN_OR_RETURN(std::uint64_t content_end, FindDelimiter(content));
      BASE_ASSIGN_OR_RETURN(pos, AfterDelimiter(content_end + nl().size()));

      std::optional<MediaType> disposition;
      for (const auto& field : header) {
        if (ToLower(field.name) == "content-disposition") {
          disposition = ParseMediaType(field.value);
          break;
        }
      }
      if (!disposition || disposition->type != "form-data") continue;
      auto name = disposition->params.find("name");
      if (name == disposition->params.end() || name->second.empty()) continue;
      auto filename = disposition->params.find("filename");
      std::uint64_t size = content_end - content;
      if (filename == disposition->params.end() || filename->second.empty()) {
        value_bytes += size;
        if (value_bytes > kMaxMultipartValueBytes) return base::Fail(errors::MultipartTooLarge());
        BASE_ASSIGN_OR_RETURN(std::string value,
                              scanner_.Read(content, static_cast<std::size_t>(size)));
        values[name->second].push_back(std::move(value));
      } else {
        files.push_back(
            FilePart{name->second, BaseName(filename->second), std::move(header), content, size});
      }
    }
    return {};
  }

 private:
  // Skips the preamble up to the first boundary line; gives the offset after that line,
  // or kNotFound when it is the final boundary.
  base::Result<std::uint64_t> FindFirstBoundary() {
    std::uint64_t from = 0;
    for (;;) {
      BASE_ASSIGN_OR_RETURN(std::uint64_t at, scanner_.Find(dash_, from));
      if (at == kNotFound) return base::Fail(errors::MultipartWithoutParts());
      bool line_start = at == 0;
      if (!line_start) {
        char before_byte[1];
        BASE_ASSIGN_OR_RETURN(std::string_view before, scanner_.Peek(at - 1, before_byte));
        line_start = before == "\n";
      }
      if (line_start) {
        std::array<char, kMaxBoundaryLineBytes> line;
        BASE_ASSIGN_OR_RETURN(std::string_view after, scanner_.Peek(at + dash_.size(), line));
        if (after.starts_with("--")) return kNotFound;
        std::size_t i = 0;
        while (i < after.size() && IsLwsp(after[i])) ++i;
        std::string_view rest = after.substr(i);
        if (rest.starts_with("\r\n")) return at + dash_.size() + i + 2;
        if (rest.starts_with('\n')) {
          lf_only_ = true;
          return at + dash_.size() + i + 1;
        }
      }
      from = at + 1;
    }
  }

  // Reads header lines from `pos` up to the empty line; gives the first content byte.
  base::Result<std::uint64_t> ReadHeader(std::uint64_t pos, std::vector<Header>& header) {
    BASE_ASSIGN_OR_RETURN(std::string block, scanner_.Read(pos, kMaxPartHeaderBytes));
    std::string_view rest = block;
    std::size_t used = 0;
    for (;;) {
      std::size_t lf = rest.find('\n');
      if (lf == std::string_view::npos) {
        if (block.size() < kMaxPartHeaderBytes) return base::Fail(errors::MultipartTruncated());
        return base::Fail(errors::MultipartTooLarge());
      }
      std::string_view line = rest.substr(0, lf);
      if (line.ends_with('\r')) line.remove_suffix(1);
      rest.remove_prefix(lf + 1);
      used += lf + 1;
      if (line.empty()) return pos + used;
      if (IsLwsp(line.front()) && !header.empty()) {  // a folded continuation line
        header.back().value += ' ';
        header.back().value += Trim(line);
        continue;
      }
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) {
        return base::Fail(errors::MalformedHeaderLine(line));
      }
      header.push_back(
          {std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
    }
  }

  // The end of the part content starting at `from`: where the next delimiter begins.
  base::Result<std::uint64_t> FindDelimiter(std::uint64_t from) {
    std::string needle = std::string(nl()) + dash_;
    for (;;) {
      BASE_ASSIGN_OR_RETURN(std::uint64_t at, scanner_.Find(needle, from));
      if (at == kNotFound) return base::Fail(errors::MultipartTruncated());
      char after_bytes[2];
      BASE_ASSIGN_OR_RETURN(std::string_view after, scanner_.Peek(at + needle.size(), after_bytes));
      if (after.empty() || after == "--" || IsLwsp(after[0]) || after[0] == '\r' ||
          after[0] == '\n') {
        return at;
      }
      from = at + 1;
    }
  }

  // At the byte after a delimiter's "--boundary": the next part's header offset, or
  // kNotFound after the final boundary.
  base::Result<std::uint64_t> AfterDelimiter(std::uint64_t pos) {
    pos += dash_.size();
    std::array<char, kMaxBoundaryLineBytes> line;
    BASE_ASSIGN_OR_RETURN(std::string_view after, scanner_.Peek(pos, line));
    if (after.starts_with("--")) return kNotFound;  // the epilogue is ignored
    std::size_t i = 0;
    while (i < after.size() && IsLwsp(after[i])) ++i;
    if (after.substr(i).starts_with(nl())) return pos + i + nl().size();
    if (i == after.size()) return base::Fail(errors::MultipartTruncated());
    return base::Fail(errors::NoPartAfterBoundary());
  }

  BodyScanner scanner_;
  std::string dash_;
  // Line ends are CR LF, or LF alone when the first boundary line ends so.
  bool lf_only_ = false;
  std::string_view nl() const { return lf_only_ ? "\n" : "\r\n"; }
};

}  // namespace

base::Result<std::string> MultipartForm::BoundaryOf(std::string_view content_type) {
  auto media = ParseMediaType(content_type);
  if (!media || media->type != "multipart/form-data") return base::Fail(errors::NotMultipart());
  auto boundary = media->params.find("boundary");
  if (boundary == media->params.end() || boundary->second.empty()) {
    return base::Fail(errors::NoBoundary());
  }
  if (boundary->second.size() > kMaxBoundaryBytes) return base::Fail(errors::BoundaryTooLong());
  return boundary->second;
}

base::Result<std::unique_ptr<MultipartForm>> MultipartForm::Parse(const RequestBody& body,
                                                                  std::string_view boundary,
                                                                  std::size_t window_bytes) {
  std::unique_ptr<MultipartForm> form(new MultipartForm(body));
  BASE_RETURN_IF_ERROR(Parser(body, boundary, window_bytes).Run(form->values_, form->files_));
  return form;
}

base::Result<const FilePart*> MultipartForm::File(std::string_view name) const {
  for (const auto& part : files_) {
    if (part.field_name == name) return &part;
  }
  return base::Fail(errors::NoSuchFile());
}

base::Status MultipartForm::ReadFile(const FilePart& part,
                                     const std::function<base::Status(std::string_view)>& sink,
                                     std::size_t chunk_bytes) const {
  std::string chunk(std::max<std::size_t>(chunk_bytes, 1), '\0');
  std::uint64_t done = 0;
  while (done < part.size) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), part.size - done));
    BASE_ASSIGN_OR_RETURN(std::size_t got,
                          body_->ReadAt(part.offset + done, std::span<char>(chunk.data(), want)));
    if (got == 0) return base::Fail(errors::MultipartTruncated());
    BASE_RETURN_IF_ERROR(sink(std::string_view(chunk.data(), got)));
    done += got;
  }
  return {};
}

base::Result<const MultipartForm*> Context::Multipart() {
  if (!multipart_) {
    auto parse = [&]() -> base::Result<std::unique_ptr<MultipartForm>> {
      auto content_type = request_.headers.Get("Content-Type");
      if (!content_type) return base::Fail(errors::NotMultipart());
      BASE_ASSIGN_OR_RETURN(std::string boundary, MultipartForm::BoundaryOf(*content_type));
      // Left unread: longer than its route lets a multipart body be.
      if (request_.body.too_large()) return base::Fail(errors::BodyTooLarge());
      return MultipartForm::Parse(request_.body, boundary);
    };
    multipart_ = std::make_unique<base::Result<std::unique_ptr<MultipartForm>>>(parse());
  }
  if (!multipart_->has_value()) return base::Fail(multipart_->error());
  return multipart_->value().get();
}

}  // namespace web
