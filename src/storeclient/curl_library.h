// libcurl, loaded on first use: only the upload routes need it, and mapping it (with the
// TLS, Kerberos, LDAP and SSH libraries it pulls in) at start costs an idle walletd
// some 3.5 MiB of resident memory.
#pragma once

#include <curl/curl.h>  // types and constants only; the functions come from CurlLibrary

#include "base/result.h"

namespace storeclient {

// The libcurl functions the transports call, resolved from libcurl.so.4 with the
// exact types <curl/curl.h> declares (setopt and getinfo stay variadic).
struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

// Loads libcurl and runs curl_global_init, once per process and thread-safely. A failure
// (errors::CurlUnavailable) is final: later calls return the same error.
[[nodiscard]] base::Result<const CurlLibrary*> LoadCurlLibrary();

}  // namespace storeclient
