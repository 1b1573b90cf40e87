// The four upload routes. One implementation serves them: the JSON routes upload a file of
// the service's disk, the form routes the form's "file" part through an unnamed temporary file, and
// each /proxy route differs from its twin only in sending the store requests through the
// proxy the request names. Every reply is {"err":""} or {"err":"<text>"}, status 200.
#pragma once

#include "web/context.h"

namespace ctrl {

// POST /uploadToOst: the file `filePath` to `ostPath`.
void HandleUploadToOst(web::Context& c);

// POST /uploadToOst/proxy: as HandleUploadToOst, through `proxyAddr`.
void HandleUploadToOstProxy(web::Context& c);

// POST /uploadFileToOst: the form's "file" part to `ostPath` + `name`.
void HandleUploadFileToOst(web::Context& c);

// POST /uploadFileToOst/proxy: as HandleUploadFileToOst, through `proxyAddr`.
void HandleUploadFileToOstProxy(web::Context& c);

}  // namespace ctrl
