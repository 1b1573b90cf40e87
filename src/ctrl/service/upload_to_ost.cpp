#include "ctrl/service/upload_to_ost.h"

#include <fmt/format.h>

#include "ctrl/service/existence_check.h"
#include "ctrl/service/ost_url.h"
#include "storeclient/signing_transport.h"
#include "storeclient/store_client.h"

namespace service {
namespace {

// Existence check, then the upload; `inner` is the transport under the signing stage
// (the default transport when null).
base::Status CheckAndUpload(const OstTarget& target, std::string_view secret_id,
                            std::string_view secret_key, std::string_view session_token,
                            std::string_view file_path,
                            std::shared_ptr<storeclient::Transport> inner) {
  BASE_RETURN_IF_ERROR(CheckKeyFree(target, secret_id, secret_key,
                                    URLToken{std::string(session_token)}.Options(), inner));
  auto signer = std::make_shared<storeclient::SigningTransport>(
      std::string(secret_id), std::string(secret_key), std::string(session_token),
      std::chrono::seconds(0), std::move(inner));
  storeclient::StoreClient client(target.bucket, std::move(signer));
  auto uploaded = client.UploadFile(target.key, file_path);
  if (!uploaded.has_value()) {
    return base::Fail(fmt::format("upload file to ost failed, [err:{}]:", uploaded.error().text()));
  }
  return {};
}

}  // namespace

storeclient::QueryOptions URLToken::Options() const {
  if (SessionToken.empty()) return {};
  return {{"x-ost-security-token", SessionToken}};
}

base::Status UploadToOst(std::string_view ostUrl, std::string_view tempSecretId,
                         std::string_view tempSecretKey, std::string_view sessionToken,
                         std::string_view filePath) {
  BASE_ASSIGN_OR_RETURN(OstTarget target, SplitOstUrl(ostUrl));
  return CheckAndUpload(target, tempSecretId, tempSecretKey, sessionToken, filePath, nullptr);
}

base::Status UploadToOstProxy(std::string_view ostUrl, std::string_view tempSecretId,
                              std::string_view tempSecretKey, std::string_view sessionToken,
                              std::string_view filePath, std::string_view proxyAddr) {
  BASE_ASSIGN_OR_RETURN(OstTarget target, SplitOstUrl(ostUrl));
  auto transport = BuildProTransport(proxyAddr);
  if (!transport.has_value()) {
    return base::Fail(fmt::format("buildProTransport failed, [err:{}]", transport.error().text()));
  }
  return CheckAndUpload(target, tempSecretId, tempSecretKey, sessionToken, filePath,
                        std::move(*transport));
}

}  // namespace service
