// The XML bodies of the store's multipart flow and of its error replies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace storeclient {

struct InitiateMultipartUploadResult {
  std::string bucket;
  std::string key;
  std::string upload_id;
};

struct CompleteMultipartUploadResult {
  std::string location;
  std::string bucket;
  std::string key;
  std::string etag;
};

// The children of an "Error" reply; all empty when the body is not such XML.
struct ErrorBody {
  std::string code;
  std::string message;
  std::string resource;
  std::string request_id;
  std::string trace_id;
};

// Completion list entry: part number and ETag (empty when the part's reply had none).
struct CompletedPart {
  int number = 0;
  std::string etag;
};

// Text escaped as XML character data: '"' as "&#34;", "'" as "&#39;", "&", "<", ">",
// tab, LF and CR as references; other control bytes become U+FFFD.
std::string EscapeXmlText(std::string_view text);

// Compact "CompleteMultipartUpload" XML: one "Part" per entry, ETag left out when empty.
std::string CompleteMultipartUploadXml(const std::vector<CompletedPart>& parts);

// Reads an "InitiateMultipartUploadResult" body; an empty body gives empty fields. Fails
// with the XML reader's text, or "expected element type <X> but have <Y>".
[[nodiscard]] base::Result<InitiateMultipartUploadResult> ParseInitiateResult(
    std::string_view body);

// Reads a "CompleteMultipartUploadResult" body; errors as ParseInitiateResult.
[[nodiscard]] base::Result<CompleteMultipartUploadResult> ParseCompleteResult(
    std::string_view body);

// Reads an "Error" body; anything unreadable leaves the fields empty. Never fails.
ErrorBody ParseErrorBody(std::string_view body);

}  // namespace storeclient
