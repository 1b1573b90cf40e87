/*
 * Serves the two proxied upload routes: each handler binds its request, passes the credentials and
 * proxy address on, and answers with one envelope whose error text is empty on success. The disk
 * route calls the upload service directly, while the form route hands its check, upload and
 * deletion to RunFormUpload, which fixes their order. The detached thread that deletes a temporary
 * file is the one thing here that can outlive a request.
 */
#include "ctrl/upload_to_ost_proxy_ctrl.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <thread>

#include "ctrl/service/existence_check.h"
#include "ctrl/service/ost_url.h"
#include "ctrl/service/upload_to_ost.h"
#include "ctrl/upload_to_ost_ctrl.h"
#include "web/binding.h"
#include "web/console.h"
#include "web/envelope.h"

namespace ctrl {
namespace {

void Reply(web::Context& c, std::string err) {
  web::ReplyEnvelope reply;
  reply.SetErr(std::move(err));
  web::Render(c, reply);
}

}  // namespace

storeclient::QueryOptions URLTokenProxy::Options() const {
  return service::URLToken{SessionToken}.Options();
}

base::Status isExistProxy(std::string_view ostUrl, std::string_view tempSecretId,
                          std::string_view tempSecretKey, std::string_view sessionToken,
                          std::string_view proxyAddr) {
  // The URL is split before the transport is built, so a malformed URL is the error reported even
  // when the proxy address is bad too.
  BASE_ASSIGN_OR_RETURN(service::OstTarget target, service::SplitOstUrl(ostUrl));
  auto transport = service::BuildProTransport(proxyAddr);
  if (!transport.has_value()) {
    return base::Fail(fmt::format("buildProTransport failed, [err:{}]", transport.error().text()));
  }
  return service::CheckKeyFree(target, tempSecretId, tempSecretKey,
                               URLTokenProxy{std::string(sessionToken)}.Options(),
                               std::move(*transport));
}

void remove(std::string tempFilePath) {
  // The lambda owns the path because the detached thread can outlive this call. Nothing joins it,
  // so a process that exits first may leave the file behind.
  std::thread([path = std::move(tempFilePath)] {
    if (::unlink(path.c_str()) != 0) {
      std::string message = std::strerror(errno);
      // Lowers the first letter only, giving for example "remove x.tmp: no such file or
      // directory".
      if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
      web::PrintOut(fmt::format("remove {}: {}\n", path, message));
    }
  }).detach();
}

void UploadToOstProxy(web::Context& c) {
  UploadToOstProxyHandler h;
  if (auto bound = web::Bind(c, h.Req); !bound.has_value()) {
    web::PrintOut(fmt::sprintf("UploadToOstProxy ShouldBind err %s", bound.error().text()));
    Reply(c, bound.error().text());
    return;
  }
  const auto& req = h.Req;
  if (auto uploaded = service::UploadToOstProxy(req.OstPath, req.TempSecretId, req.TempSecretKey,
                                                req.SessionToken, req.FilePath, req.ProxyAddr);
      !uploaded.has_value()) {
    web::PrintOut(fmt::sprintf("service.UploadToOstProxy err:%s\n", uploaded.error().text()));
    Reply(c, uploaded.error().text());
    return;
  }
  Reply(c, "");
}

void UploadFileToOstProxy(web::Context& c) {
  UploadFileToOstProxyHandler h;
  if (auto bound = web::Bind(c, h.Req); !bound.has_value()) {
    web::PrintOut(fmt::sprintf("UploadToOstProxy ShouldBind err %s", bound.error().text()));
    Reply(c, bound.error().text());
    return;
  }
  const auto& req = h.Req;
  // Both lambdas hold references to the local request, so the steps must not be kept or run after
  // this handler returns.
  FormUploadSteps steps{
      [&](const std::string& url) {
        return isExistProxy(url, req.TempSecretId, req.TempSecretKey, req.SessionToken,
                            req.ProxyAddr);
      },
      [&](const std::string& url, const std::string& path) {
        return service::UploadToOstProxy(url, req.TempSecretId, req.TempSecretKey,
                                         req.SessionToken, path, req.ProxyAddr);
      },
      "service.UploadToOstProxy err:%s\n", &ctrl::remove};
  // Nothing is put between the two parts: "a/b/" and "c.txt" give "a/b/c.txt", but "a/b" gives
  // "a/bc.txt".
  RunFormUpload(c, fmt::sprintf("%s%s", req.OstPath, req.Name), steps);
}

}  // namespace ctrl
