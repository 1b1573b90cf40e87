// Percent-encodings of the object-store wire format and the query decoding it signs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace storeclient {

// Keeps letters, digits and "-_.!~*'()"; every other byte becomes "%XX" (upper-case hex),
// "/" and space included. Used for object keys in paths and for the "sign" value.
std::string ComponentEncode(std::string_view text);

// Keeps letters, digits and "-_.~" only. Used for names and values in the format text.
std::string StrictEncode(std::string_view text);

// Query encoding: keeps letters, digits and "-_.~", writes a space as "+", encodes the rest.
std::string QueryEscape(std::string_view text);

// Percent-decodes a path. A "%" not followed by two hex digits is kept as it stands, so a
// path this client encoded always decodes.
std::string PathUnescape(std::string_view text);

// Decodes a raw query into name/value pairs in order, "+" read as a space. Pairs that the
// store cannot read are skipped: an empty name, a ";" inside the pair, or a bad escape.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw_query);

}  // namespace storeclient
