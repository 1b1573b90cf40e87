#include "routes.h"

#include <string>

#include "api_document.h"
#include "ctrl/api.h"
#include "ctrl/batch.h"
#include "ctrl/handler.h"
#include "ctrl/heartbeat.h"
#include "ctrl/key.h"
#include "ctrl/upload.h"
#include "ctrl/wallet_extras.h"
#include "web/binding.h"
#include "web/request_logger.h"

void InitRouter(web::Router& router) {
  web::MaskQueryValuesOf(ctrl::kSecretQueryKeys);
  // The upload routes wait on the store for as long as a file takes, so they run on the
  // wait pool, never on an I/O thread nor on the CPU pool's threads. Routes that bind read
  // as much of a body as their decoder can use (web::BoundBody; the routes that take a file,
  // web::BoundFileBody); the others read none.
  using web::BoundBody;
  using web::BoundFileBody;
  using web::NoBody;
  constexpr auto kIoThread = web::Execution::kIoThread;
  constexpr auto kCpuPool = web::Execution::kCpuPool;
  constexpr auto kWaitPool = web::Execution::kWaitPool;
  router.Handle("POST", "/createMnemonic", ctrl::HandleCreateMnemonic, kIoThread, NoBody);
  router.Handle("POST", "/generateApiSign", ctrl::HandleGenerateApiSign, kIoThread, BoundBody);
  router.Handle("POST", "/uploadToOst", ctrl::HandleUploadToOst, kWaitPool, BoundBody);
  router.Handle("POST", "/uploadToOst/proxy", ctrl::HandleUploadToOstProxy, kWaitPool, BoundBody);
  router.Handle("POST", "/uploadFileToOst", ctrl::HandleUploadFileToOst, kWaitPool, BoundFileBody);
  router.Handle("POST", "/uploadFileToOst/proxy", ctrl::HandleUploadFileToOstProxy, kWaitPool,
                BoundFileBody);
  router.Handle("POST", "/deriveKeyPair", ctrl::HandleDeriveKeyPair, kIoThread, BoundBody);
  router.Handle("POST", "/signByPriKey", ctrl::HandleSignByPriKey, kIoThread, BoundBody);
  router.Handle("POST", "/priKey2PubKey", ctrl::HandlePriKey2PubKey, kIoThread, BoundBody);
  router.Handle("POST", "/pubKey2Address", ctrl::HandlePubKey2Address, kIoThread, BoundBody);
  router.Handle("POST", "/priKey2Address", ctrl::HandlePriKey2Address, kIoThread, BoundBody);
  router.Handle("POST", "/verifyByPubKey", ctrl::HandleVerifyByPubKey, kIoThread, BoundBody);
  router.Handle("POST", "/sm3Hash", ctrl::HandleSm3Hash, kIoThread, BoundBody);
  router.Handle("GET", "/alive", ctrl::HandleHeartbeat, kIoThread, NoBody);

  // Ranges and batches. One holds up to 1,000 items, tens of milliseconds of CPU: on the CPU
  // pool, so that the other connections of an I/O thread are not held up behind it (served
  // inline, it would stall every one of them for that long), and its items are shared among
  // the pool's threads (web::RunItems).
  router.Handle("POST", "/validateMnemonic", ctrl::HandleValidateMnemonic, kIoThread, BoundBody);
  router.Handle("POST", "/deriveKeyPairs", ctrl::HandleDeriveKeyPairs, kCpuPool, BoundBody);
  router.Handle("POST", "/signBatch", ctrl::HandleSignBatch, kCpuPool, BoundBody);
  router.Handle("POST", "/verifyBatch", ctrl::HandleVerifyBatch, kCpuPool, BoundBody);

  // Watch-only derivation, certificate requests and encryption. A range of addresses runs
  // where a range of key pairs does. Encryption and decryption take plaintexts up to the
  // JSON body limit, two SM3 passes over them (hundreds of milliseconds at the limit): on
  // the CPU pool too.
  router.Handle("POST", "/deriveAccountKey", ctrl::HandleDeriveAccountKey, kIoThread, BoundBody);
  router.Handle("POST", "/deriveAddresses", ctrl::HandleDeriveAddresses, kCpuPool, BoundBody);
  router.Handle("POST", "/createCsr", ctrl::HandleCreateCsr, kIoThread, BoundBody);
  router.Handle("POST", "/encryptByPubKey", ctrl::HandleEncryptByPubKey, kCpuPool, BoundBody);
  router.Handle("POST", "/decryptByPriKey", ctrl::HandleDecryptByPriKey, kCpuPool, BoundBody);
}

void InitAdminApiRoutes(web::Router& admin) {
  admin.Handle(
      "GET", "/openapi.yaml",
      [](web::Context& ctx) { ctx.Write(200, "application/yaml", std::string(ApiDocument())); },
      web::Execution::kIoThread, web::NoBody);
  admin.Handle(
      "GET", "/docs",
      [](web::Context& ctx) {
        ctx.Write(200, "text/html; charset=utf-8", std::string(ApiReferencePage()));
      },
      web::Execution::kIoThread, web::NoBody);
}
