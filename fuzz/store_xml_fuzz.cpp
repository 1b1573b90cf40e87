// Feeds arbitrary store replies to the readers of the store's XML: the open and complete
// results and the error body. Beyond not crashing, a text escaped for XML reads back
// unchanged inside a reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storeclient/store_xml.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool PrintableAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// The XML reader drops text that is only spaces, as XML readers commonly do; a store's
// upload id never is.
bool HasNonSpace(std::string_view text) {
  return text.find_first_not_of(' ') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)storeclient::ParseInitiateResult(body);
  (void)storeclient::ParseCompleteResult(body);
  (void)storeclient::ParseErrorBody(body);

  if (PrintableAscii(body) && HasNonSpace(body)) {
    std::string reply = "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key><UploadId>" +
                        storeclient::EscapeXmlText(body) +
                        "</UploadId></InitiateMultipartUploadResult>";
    auto read = storeclient::ParseInitiateResult(reply);
    Require(read.has_value() && read->upload_id == body);
  }
  return 0;
}
