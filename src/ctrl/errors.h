// Every text the route handlers add of their own: their console lines and the "err" texts
// of the upload routes. Callers and the console see them byte for byte, so they live here
// and nowhere else. None adds a line feed unless its text ends in one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ctrl::errors {

// "<handler> ShouldBind err <text>": binding failed.
std::string BindFailureLine(std::string_view handler, const base::Error& error);
// "<handler> err <text>": the route's operation failed.
std::string FailureLine(std::string_view handler, const base::Error& error);
// "items must hold 1 to <limit> entries, got <count>": a batch of another size (kTooLarge
// above the limit, kInvalidInput below 1).
[[nodiscard]] base::Error BatchSize(std::size_t count, std::size_t limit);
// "get sign data err <text>": /generateApiSign's operation failed.
std::string ApiSignFailureLine(const base::Error& error);

// "service.<route> err:<text>\n": the upload service failed. The form upload routes reply
// with it.
std::string ServiceFailureText(std::string_view route, const base::Error& error);
// ServiceFailureText with the text's control characters escaped (\n, \r, \t, \xNN), as
// the JSON upload routes print it: the text carries what the store sent.
std::string ServiceFailureLine(std::string_view route, const base::Error& error);
// "Invalid upload file http request, errmsg: <text>": a form without its "file" part.
std::string FilePartLine(const base::Error& error);
// "File.Read err: <text>": the "file" part cannot be read.
std::string FileReadLine(const base::Error& error);
// "EOF": the "file" part is empty (kEmptyInput).
[[nodiscard]] base::Error EmptyFilePart();
// "fileName is Exist ,err:<text>\n": the form routes' reply when the key is taken or the
// temporary file cannot be written (one wording for both).
std::string KeyCheckFailureText(const base::Error& error);

}  // namespace ctrl::errors
