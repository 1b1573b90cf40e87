#include "storeclient/store_client.h"

#include <openssl/evp.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "encoding/base64.h"
#include "storeclient/errors.h"
#include "storeclient/part_plan.h"
#include "storeclient/presign.h"
#include "storeclient/url_encoding.h"

namespace storeclient {
namespace {

std::string ContentMd5(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  // Content-MD5 carries the Base64 of the 16 raw digest bytes, not of their hex form.
  return encoding::Base64Encode(base::ByteView(digest, size));
}

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

StoreClient::StoreClient(BucketUrl bucket, std::shared_ptr<Transport> transport)
    : bucket_(std::move(bucket)), transport_(std::move(transport)) {}

base::Result<std::string> StoreClient::PresignUrl(std::string_view method, std::string_view key,
                                                  const Credentials& credentials,
                                                  std::chrono::seconds validity,
                                                  const QueryOptions& options) const {
  // The namespace is needed: a bare PresignUrl would find this method instead of the free
  // function.
  return storeclient::PresignUrl(bucket_, method, key, credentials.secret_id,
                                 credentials.secret_key.text(), validity, options, kUserAgent);
}

HttpRequest StoreClient::NewRequest(std::string_view method, std::string_view path_and_query,
                                    const QueryOptions& query, HeaderList headers, RequestBody body,
                                    bool xml_body) const {
  HttpRequest request;
  request.method = std::string(method);
  request.url = bucket_.Origin() + std::string(path_and_query);
  if (std::string encoded = EncodeQueryOptions(query); !encoded.empty()) {
    request.url += path_and_query.find('?') == std::string_view::npos ? "?" : "&";
    request.url += encoded;
  }
  if (xml_body) {
    const auto* xml = std::get_if<std::string>(&body);
    headers.Set("Content-MD5", ContentMd5(xml != nullptr ? *xml : std::string()));
    if (!headers.Get("Content-Type")) headers.Set("Content-Type", "application/xml");
  }
  headers.Set("User-Agent", std::string(kUserAgent));
  request.headers = std::move(headers);
  request.body = std::move(body);
  return request;
}

Outcome StoreClient::Send(const HttpRequest& request) const {
  Outcome outcome;
  base::Result<HttpReply> reply = transport_->RoundTrip(request);
  if (!reply.has_value()) {
    outcome.error = std::move(reply).error();
    return outcome;
  }
  // A refused request yields both the error and the reply, while a transport failure yields only
  // the error. SendPart relies on this to tell an error reply from no reply.
  if (!IsSuccess(reply->status)) {
    outcome.error = errors::StoreRefused(request.method, request.url, *reply);
  }
  outcome.reply = std::move(*reply);
  return outcome;
}

std::optional<CompletedPart> StoreClient::SendPart(const std::string& object_path,
                                                   const std::string& upload_id, int fd,
                                                   const Part& part) const {
  // A part is tried again only after a failed attempt.
  std::optional<HttpReply> last_reply;
  for (int attempt = 0; attempt < kPartAttempts; ++attempt) {
    HeaderList headers;
    headers.Set("Content-Length", std::to_string(part.size));
    headers.Set("X-Ost-Content-Sha1", "");
    Outcome sent = Send(NewRequest(
        "PUT", fmt::format("{}?partNumber={}&uploadId={}", object_path, part.number, upload_id), {},
        std::move(headers), FileRange{fd, part.offset, part.size}));
    if (sent.reply) last_reply = std::move(sent.reply);
    if (!sent.error) break;
  }
  if (!last_reply) return std::nullopt;
  return CompletedPart{part.number, std::string(last_reply->headers.Get("ETag").value_or(""))};
}

base::Result<std::vector<CompletedPart>> StoreClient::SendParts(const std::string& object_path,
                                                                const std::string& upload_id,
                                                                int fd,
                                                                const std::vector<Part>& parts,
                                                                int parts_in_flight) const {
  std::vector<std::optional<CompletedPart>> sent(parts.size());
  // Parts are taken in number order; after a part without any reply none is started.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  auto send_in_turn = [&] {
    for (std::size_t i = next++; i < parts.size() && !stop; i = next++) {
      sent[i] = SendPart(object_path, upload_id, fd, parts[i]);
      if (!sent[i]) stop = true;
    }
  };
  std::size_t helpers = std::min<std::size_t>(
      static_cast<std::size_t>(std::clamp(parts_in_flight, 1, kMaxPartsInFlight)), parts.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < helpers; ++i) threads.emplace_back(send_in_turn);
    send_in_turn();
  }
  std::vector<CompletedPart> completed;
  completed.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Every part before a failed one was started before it and has ended, so the first
    // gap is the lowest-numbered part without any reply.
    if (!sent[i]) return base::Fail(errors::PartWithoutReply(upload_id, parts[i].number));
    completed.push_back(std::move(*sent[i]));
  }
  return completed;
}

base::Result<CompleteMultipartUploadResult> StoreClient::UploadFile(std::string_view key,
                                                                    std::string_view file_path,
                                                                    int parts_in_flight) const {
  BASE_ASSIGN_OR_RETURN(LocalFile file, LocalFile::Open(file_path));
  return UploadFile(key, file, parts_in_flight);
}

base::Result<CompleteMultipartUploadResult> StoreClient::UploadFile(std::string_view key,
                                                                    const LocalFile& file,
                                                                    int parts_in_flight) const {
  const std::string object_path = "/" + ComponentEncode(key);

  // Open.
  Outcome opened = Send(NewRequest("POST", object_path + "?uploads", {}, {}, std::monostate{}));
  if (opened.error) return base::Fail(std::move(*opened.error));
  BASE_ASSIGN_OR_RETURN(InitiateMultipartUploadResult initiated,
                        ParseInitiateResult(opened.reply->body));
  const std::string& upload_id = initiated.upload_id;

  BASE_ASSIGN_OR_RETURN(
      std::vector<CompletedPart> completed,
      SendParts(object_path, upload_id, file.fd(), PlanParts(file.size()), parts_in_flight));

  // Complete.
  Outcome finished = Send(NewRequest("POST", object_path + "?uploadId=" + upload_id, {}, {},
                                     CompleteMultipartUploadXml(completed), /*xml_body=*/true));
  if (finished.error) return base::Fail(std::move(*finished.error));
  BASE_ASSIGN_OR_RETURN(CompleteMultipartUploadResult result,
                        ParseCompleteResult(finished.reply->body));
  if (finished.reply->status == 200 && result.etag.empty()) {
    return base::Fail(errors::CompletedWithError());
  }
  return result;
}

}  // namespace storeclient
