#include "routes.h"

#include "ctrl/api.h"
#include "ctrl/heartbeat.h"
#include "ctrl/key.h"
#include "ctrl/upload.h"

void InitRouter(web::Router& router) {
  // The upload routes wait on the store for as long as a file takes, so they run on the
  // blocking pool, never on an I/O thread.
  router.Handle("POST", "/createMnemonic", ctrl::HandleCreateMnemonic);
  router.Handle("POST", "/generateApiSign", ctrl::HandleGenerateApiSign);
  router.Handle("POST", "/uploadToOst", ctrl::HandleUploadToOst, web::Execution::kBlocking);
  router.Handle("POST", "/uploadToOst/proxy", ctrl::HandleUploadToOstProxy,
                web::Execution::kBlocking);
  router.Handle("POST", "/uploadFileToOst", ctrl::HandleUploadFileToOst,
                web::Execution::kBlocking);
  router.Handle("POST", "/uploadFileToOst/proxy", ctrl::HandleUploadFileToOstProxy,
                web::Execution::kBlocking);
  router.Handle("POST", "/deriveKeyPair", ctrl::HandleDeriveKeyPair);
  router.Handle("POST", "/signByPriKey", ctrl::HandleSignByPriKey);
  router.Handle("POST", "/priKey2PubKey", ctrl::HandlePriKey2PubKey);
  router.Handle("POST", "/pubKey2Address", ctrl::HandlePubKey2Address);
  router.Handle("POST", "/priKey2Address", ctrl::HandlePriKey2Address);
  router.Handle("POST", "/verifyByPubKey", ctrl::HandleVerifyByPubKey);
  router.Handle("POST", "/sm3Hash", ctrl::HandleSm3Hash);
  router.Handle("GET", "/alive", ctrl::HandleHeartbeat);
}
