/*
 * Keeps a request's header fields in one flat list and cuts absolute URLs into the pieces needed
 * for signing and error texts. Header lookups and replacements share one case-folding comparison,
 * so "etag" finds "ETag". The URL splitter works on the text alone and checks nothing.
 */
#include "storeclient/http.h"

#include <algorithm>
#include <cctype>

namespace storeclient {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads b for the full length of a.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

void HeaderList::Add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void HeaderList::Set(std::string_view name, std::string value) {
  std::erase_if(fields_, [&](const auto& field) { return EqualFold(field.first, name); });
  fields_.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string_view> HeaderList::Get(std::string_view name) const {
  for (const auto& [field_name, value] : fields_) {
    // The view points into this list, so a later Add or Set can leave it dangling.
    if (EqualFold(field_name, name)) return value;
  }
  return std::nullopt;
}

std::uint64_t BodySize(const RequestBody& body) {
  if (const auto* text = std::get_if<std::string>(&body)) return text->size();
  if (const auto* range = std::get_if<FileRange>(&body)) return range->size;
  return 0;
}

UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  std::size_t authority_start = 0;
  if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    authority_start = scheme_end + 3;
  }
  std::size_t path_start = url.find_first_of("/?#", authority_start);
  if (path_start == std::string_view::npos) path_start = url.size();
  parts.origin = std::string(url.substr(0, path_start));
  std::string_view rest = url.substr(path_start);
  // The fragment goes first, so a "?" behind "#" is not taken for a query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string_view path = rest;
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    path = rest.substr(0, question);
    parts.raw_query = std::string(rest.substr(question + 1));
  }
  parts.path = path.empty() ? "/" : std::string(path);
  return parts;
}

}  // namespace storeclient
