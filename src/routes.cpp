#include "routes.h"

#include "ctrl/api.h"
#include "ctrl/heartbeat.h"
#include "ctrl/key.h"
#include "ctrl/upload_to_ost_ctrl.h"
#include "ctrl/upload_to_ost_proxy_ctrl.h"

void InitRouter(web::Router& router) {
  // Registration order is part of the route table; keep new lines in their slot.
  //  1 POST /createMnemonic          ctrl::CreateMnemonic
  //  2 POST /generateApiSign         ctrl::GenerateApiSign
  //  3 POST /uploadToOst             ctrl::UploadToOst           (web::Execution::kBlocking)
  //  4 POST /uploadToOst/proxy       ctrl::UploadToOstProxy      (web::Execution::kBlocking)
  //  5 POST /uploadFileToOst         ctrl::UploadFileToOst       (web::Execution::kBlocking)
  //  6 POST /uploadFileToOst/proxy   ctrl::UploadFileToOstProxy  (web::Execution::kBlocking)
  //  7 POST /deriveKeyPair           ctrl::DeriveKeyPair
  //  8 POST /signByPriKey            ctrl::SignByPriKey
  //  9 POST /priKey2PubKey           ctrl::PriKey2PubKey
  // 10 POST /pubKey2Address          ctrl::PubKey2Address
  // 11 POST /priKey2Address          ctrl::PriKey2Address
  // 12 POST /verifyByPubKey          ctrl::VerifyByPubKey
  // 13 POST /sm3Hash                 ctrl::SM3Hash
  // 14 GET  /alive                   ctrl::Heartbeat
  router.Handle("POST", "/createMnemonic", ctrl::CreateMnemonic);
  router.Handle("POST", "/generateApiSign", ctrl::GenerateApiSign);
  router.Handle("POST", "/uploadToOst", ctrl::UploadToOst, web::Execution::kBlocking);
  router.Handle("POST", "/uploadToOst/proxy", ctrl::UploadToOstProxy, web::Execution::kBlocking);
  router.Handle("POST", "/uploadFileToOst", ctrl::UploadFileToOst, web::Execution::kBlocking);
  router.Handle("POST", "/uploadFileToOst/proxy", ctrl::UploadFileToOstProxy,
                web::Execution::kBlocking);
  router.Handle("POST", "/deriveKeyPair", ctrl::DeriveKeyPair);
  router.Handle("POST", "/signByPriKey", ctrl::SignByPriKey);
  router.Handle("POST", "/priKey2PubKey", ctrl::PriKey2PubKey);
  router.Handle("POST", "/pubKey2Address", ctrl::PubKey2Address);
  router.Handle("POST", "/priKey2Address", ctrl::PriKey2Address);
  router.Handle("POST", "/verifyByPubKey", ctrl::VerifyByPubKey);
  router.Handle("POST", "/sm3Hash", ctrl::SM3Hash);
  router.Handle("GET", "/alive", ctrl::Heartbeat);
}
