#include "ctrl/service/upload_to_ost.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

#include "ctrl/service/errors.h"
#include "ctrl/service/existence_check.h"
#include "ctrl/service/ost_url.h"
#include "storeclient/signing_transport.h"
#include "storeclient/store_client.h"

namespace ctrl::service {
namespace {

// Where one call goes and how: the object URL's parts and the transport of the route.
struct Destination {
  OstTarget target;
  std::shared_ptr<storeclient::Transport> transport;  // null: default transports
};

base::Result<Destination> DestinationOf(std::string_view ost_url,
                                        std::optional<std::string_view> proxy_addr,
                                        const web::RequestConsole& console) {
  BASE_ASSIGN_OR_RETURN(OstTarget target, SplitOstUrl(ost_url));
  BASE_ASSIGN_OR_RETURN(auto transport, TransportFor(proxy_addr, console));
  return Destination{std::move(target), std::move(transport)};
}

std::atomic<int> parts_in_flight{1};

bool HoldsControlCharacter(std::string_view text) {
  return std::ranges::any_of(
      text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The credentials' texts that go into headers and URLs: a CR or LF there would end a
// header early and start one the caller chose.
base::Status CheckCredentials(const storeclient::Credentials& credentials) {
  if (HoldsControlCharacter(credentials.secret_id)) {
    return base::Fail(errors::CredentialControlCharacter("tempSecretId"));
  }
  if (HoldsControlCharacter(credentials.session_token.value())) {
    return base::Fail(errors::CredentialControlCharacter("sessionToken"));
  }
  return {};
}

}  // namespace

void SetPartsInFlight(int parts) { parts_in_flight = parts; }

base::Status isExist(std::string_view ost_url, const storeclient::Credentials& credentials,
                     std::optional<std::string_view> proxy_addr,
                     const web::RequestConsole& console) {
  BASE_ASSIGN_OR_RETURN(Destination destination, DestinationOf(ost_url, proxy_addr, console));
  BASE_RETURN_IF_ERROR(CheckCredentials(credentials));
  return CheckKeyFree(destination.target, credentials, std::move(destination.transport));
}

namespace {

base::Result<std::uint64_t> Upload(const storeclient::StoreClient& client, std::string_view key,
                                   const storeclient::LocalFile& file) {
  auto uploaded = client.UploadFile(key, file, parts_in_flight.load());
  if (!uploaded.has_value()) return base::Fail(errors::UploadFailed(std::move(uploaded).error()));
  return file.size();
}

// The check and the upload of either source: a path, opened only once the key is found
// free (so a missing file is reported after the check), or a file already open.
template <class Source>
base::Result<std::uint64_t> CheckAndUpload(std::string_view ost_url,
                                           const storeclient::Credentials& credentials,
                                           const Source& source,
                                           std::optional<std::string_view> proxy_addr,
                                           const web::RequestConsole& console) {
  BASE_ASSIGN_OR_RETURN(Destination destination, DestinationOf(ost_url, proxy_addr, console));
  BASE_RETURN_IF_ERROR(CheckCredentials(credentials));
  BASE_RETURN_IF_ERROR(CheckKeyFree(destination.target, credentials, destination.transport));
  // The same proxy carries the check and the upload; without one, each stage has its own
  // default transport.
  auto signer = std::make_shared<storeclient::SigningTransport>(
      credentials.Clone(), std::chrono::seconds(0), std::move(destination.transport));
  storeclient::StoreClient client(destination.target.bucket, std::move(signer));
  if constexpr (std::is_same_v<Source, std::string_view>) {
    auto file = storeclient::LocalFile::Open(source);
    if (!file.has_value()) return base::Fail(errors::UploadFailed(std::move(file).error()));
    return Upload(client, destination.target.key, *file);
  } else {
    return Upload(client, destination.target.key, source);
  }
}

}  // namespace

base::Result<std::uint64_t> UploadToOst(std::string_view ost_url,
                                        const storeclient::Credentials& credentials,
                                        std::string_view file_path,
                                        std::optional<std::string_view> proxy_addr,
                                        const web::RequestConsole& console) {
  return CheckAndUpload(ost_url, credentials, file_path, proxy_addr, console);
}

base::Result<std::uint64_t> UploadToOst(std::string_view ost_url,
                                        const storeclient::Credentials& credentials,
                                        const storeclient::LocalFile& file,
                                        std::optional<std::string_view> proxy_addr,
                                        const web::RequestConsole& console) {
  return CheckAndUpload(ost_url, credentials, file, proxy_addr, console);
}

}  // namespace ctrl::service
