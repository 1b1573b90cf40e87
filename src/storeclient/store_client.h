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
#include "storeclient/credentials.h"
#include "storeclient/http.h"
#include "storeclient/local_file.h"
#include "storeclient/part_plan.h"
#include "storeclient/store_xml.h"

namespace storeclient {

// The product token sent as "User-Agent" on every request.
inline constexpr std::string_view kUserAgent = "walletd-storeclient/1.0";

// How many times one part is tried before it counts as having no reply.
inline constexpr int kPartAttempts = 3;

// The most parts of one upload that are sent at the same time.
inline constexpr int kMaxPartsInFlight = 16;

// What one request came back with: a reply (any status) and/or an error text.
struct Outcome {
  std::optional<HttpReply> reply;
  std::optional<base::Error> error;  // transport error, or errors::StoreRefused for a non-2xx reply
};

class StoreClient {
 public:
  // Sends nothing. Only the bucket URL's scheme and authority are used.
  StoreClient(BucketUrl bucket, std::shared_ptr<Transport> transport);

  const BucketUrl& bucket() const { return bucket_; }

  // Presigned URL for `method` on `key` at this bucket, signed with the secret id and key
  // of `credentials`; see storeclient::PresignUrl.
  [[nodiscard]] base::Result<std::string> PresignUrl(std::string_view method, std::string_view key,
                                                     const Credentials& credentials,
                                                     std::chrono::seconds validity,
                                                     const QueryOptions& options) const;

  // A request for `path_and_query` (already encoded) with the query options appended,
  // the header fields, "User-Agent", and for an XML body "Content-MD5" and
  // "Content-Type: application/xml" (unless given). Never fails.
  HttpRequest NewRequest(std::string_view method, std::string_view path_and_query,
                         const QueryOptions& query, HeaderList headers, RequestBody body,
                         bool xml_body = false) const;

  // Sends `request`; a status outside 200-299 gives errors::StoreRefused as error.
  Outcome Send(const HttpRequest& request) const;

  // Copies the local file at `file_path` to `key` as a multipart upload (open, parts,
  // complete). The file is opened once (LocalFile::Open) and every part is read through
  // that descriptor. Parts go one at a time in number order, or with `parts_in_flight` above 1
  // (at most kMaxPartsInFlight) that many at the same time, each on a thread of its own,
  // still started in number order; each streams from the file, so memory grows with the
  // parts in flight, never with the file. The completion lists the parts in number order.
  // A part is tried up to three times; one whose attempts all got
  // error replies still joins the completion, without an ETag, and the upload carries on,
  // so the store's completion reply decides. Fails when the file cannot be read
  // (errors::FilePathInvalid, LocalFile::Open's errors), when opening or completing gets no reply
  // or an error reply, when their XML cannot be read, when no attempt of a part got any reply
  // (PartWithoutReply; no part starts after it, and with several in flight the
  // lowest-numbered such part is named), or on completion without an ETag
  // (CompletedWithError). An upload that fails is never aborted.
  [[nodiscard]] base::Result<CompleteMultipartUploadResult> UploadFile(
      std::string_view key, std::string_view file_path, int parts_in_flight = 1) const;
  // The same for a file already open; its size is the one it had when opened.
  [[nodiscard]] base::Result<CompleteMultipartUploadResult> UploadFile(
      std::string_view key, const LocalFile& file, int parts_in_flight = 1) const;

 private:
  // One part with its attempts; nothing when no attempt got any reply.
  std::optional<CompletedPart> SendPart(const std::string& object_path,
                                        const std::string& upload_id, int fd,
                                        const Part& part) const;
  [[nodiscard]] base::Result<std::vector<CompletedPart>> SendParts(const std::string& object_path,
                                                                   const std::string& upload_id,
                                                                   int fd,
                                                                   const std::vector<Part>& parts,
                                                                   int parts_in_flight) const;

  BucketUrl bucket_;
  std::shared_ptr<Transport> transport_;
};

}  // namespace storeclient
