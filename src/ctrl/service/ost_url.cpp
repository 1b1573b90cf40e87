#include "ctrl/service/ost_url.h"

#include "ctrl/service/errors.h"
#include "ctrl/service/lenient_url.h"

namespace ctrl::service {

base::Result<OstTarget> SplitOstUrl(std::string_view ost_url) {
  std::string text(ost_url);
  if (!text.starts_with("http")) text = "https://" + text;
  auto parsed = ParseUrl(text);
  if (!parsed.has_value()) {
    return base::Fail(errors::ParseUrlFailed(std::move(parsed).error()));
  }
  std::string_view rest = text;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return base::Fail(errors::OstUrlWithoutHost());
  }
  if (!parsed->has_authority || parsed->host.empty()) {
    return base::Fail(errors::OstUrlWithoutHost());
  }
  auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 == rest.size()) {
    return base::Fail(errors::OstUrlWithoutKey());
  }
  OstTarget target;
  target.bucket = {parsed->scheme, std::string(rest.substr(0, slash))};
  target.key = std::string(rest.substr(slash + 1));
  return target;
}

}  // namespace ctrl::service
