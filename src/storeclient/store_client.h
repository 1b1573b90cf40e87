// The object-store client: forms requests for object keys, sends them through its
// transport, turns replies into results or error texts, and uploads files in parts.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storeclient/bucket_url.h"
#include "storeclient/http.h"
#include "storeclient/store_xml.h"

namespace storeclient {

// The product token sent as "User-Agent" on every request.
inline constexpr std::string_view kUserAgent = "walletd-storeclient/1.0";

// How many times one part is tried before it counts as having no reply.
inline constexpr int kPartAttempts = 3;

// "%v %v: %d %v(Message: %v, RequestId: %v, TraceId: %v)" of an error reply; request and
// trace ids fall back to the "X-Ost-Request-Id" / "X-Ost-Trace-Id" reply headers.
std::string StoreErrorText(std::string_view method, std::string_view url, const HttpReply& reply);

// What one request came back with: a reply (any status) and/or an error text.
struct Outcome {
  std::optional<HttpReply> reply;
  std::optional<base::Error> error;  // transport error, or StoreError for a non-2xx reply
};

class StoreClient {
 public:
  // Sends nothing. Only the bucket URL's scheme and authority are used.
  StoreClient(BucketUrl bucket, std::shared_ptr<Transport> transport);

  const BucketUrl& bucket() const { return bucket_; }

  // Presigned URL for `method` on `key` at this bucket; see storeclient::PresignUrl.
  [[nodiscard]] base::Result<std::string> PresignUrl(std::string_view method, std::string_view key,
                                                     std::string_view secret_id,
                                                     std::string_view secret_key,
                                                     std::chrono::seconds validity,
                                                     const QueryOptions& options) const;

  // A request for `path_and_query` (already encoded) with the query options appended,
  // the header fields, "User-Agent", and for an XML body "Content-MD5" and
  // "Content-Type: application/xml" (unless given). Never fails.
  HttpRequest NewRequest(std::string_view method, std::string_view path_and_query,
                         const QueryOptions& query, HeaderList headers, RequestBody body,
                         bool xml_body = false) const;

  // Sends `request`; a status outside 200-299 gives the StoreError text as error.
  Outcome Send(const HttpRequest& request) const;

  // Copies the local file at `file_path` to `key` as a multipart upload (open, parts one
  // at a time with up to three attempts each, complete). Fails with the first error:
  // "filePath invalid", the file system's message, the transport's message, a StoreError
  // text, the XML reader's message, "UploadID %s, part %d failed to get resp content." or
  // "response 200 OK, but body contains an error". The upload is never aborted.
  [[nodiscard]] base::Result<CompleteMultipartUploadResult> UploadFile(
      std::string_view key, std::string_view file_path) const;

 private:
  BucketUrl bucket_;
  std::shared_ptr<Transport> transport_;
};

}  // namespace storeclient
