#include "storeclient/curl_library.h"

#include <dlfcn.h>

#include <fmt/format.h>
#include <string>
#include <type_traits>

#include "storeclient/errors.h"

namespace storeclient {
namespace {

// The soname, not "libcurl.so": the unversioned link exists only with the -dev package.
constexpr char kSoname[] = "libcurl.so.4";

base::Result<const CurlLibrary*> Load() {
  auto unavailable = [](std::string_view why) { return base::Fail(errors::CurlUnavailable(why)); };
  // RTLD_LOCAL: its symbols stay out of the global scope; never closed, as handles and
  // libcurl's global state live until exit.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return unavailable(dlerror());

  std::string missing;
  auto resolve = [&](auto& function, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr && missing.empty()) missing = dlerror();
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
  };
  decltype(&curl_global_init) global_init = nullptr;
  resolve(global_init, "curl_global_init");
  auto* curl = new CurlLibrary{};  // process lifetime, like the mapping
  resolve(curl->easy_init, "curl_easy_init");
  resolve(curl->easy_setopt, "curl_easy_setopt");
  resolve(curl->easy_perform, "curl_easy_perform");
  resolve(curl->easy_getinfo, "curl_easy_getinfo");
  resolve(curl->easy_reset, "curl_easy_reset");
  resolve(curl->easy_cleanup, "curl_easy_cleanup");
  resolve(curl->easy_strerror, "curl_easy_strerror");
  resolve(curl->slist_append, "curl_slist_append");
  resolve(curl->slist_free_all, "curl_slist_free_all");
  resolve(curl->url, "curl_url");
  resolve(curl->url_set, "curl_url_set");
  resolve(curl->url_get, "curl_url_get");
  resolve(curl->url_cleanup, "curl_url_cleanup");
  resolve(curl->free, "curl_free");
  if (!missing.empty()) {
    delete curl;
    dlclose(handle);
    return unavailable(missing);
  }
  if (CURLcode code = global_init(CURL_GLOBAL_ALL); code != CURLE_OK) {
    std::string why = fmt::format("curl_global_init: {}", curl->easy_strerror(code));
    delete curl;
    dlclose(handle);
    return unavailable(why);
  }
  return curl;
}

}  // namespace

base::Result<const CurlLibrary*> LoadCurlLibrary() {
  // A function-local static runs Load exactly once, also under concurrent first calls.
  static const auto& loaded = *new base::Result<const CurlLibrary*>(Load());
  return loaded;
}

}  // namespace storeclient
