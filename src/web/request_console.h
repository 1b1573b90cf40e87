// Where a request's own console lines go, such as a handler's failure line: to standard
// output exactly as given in the text format, or as one JSON object tied to the request in
// the json format. A value, so that work that outlives the handler keeps its own copy.
#pragma once

#include <string>
#include <string_view>

#include "web/log_format.h"

namespace web {

class RequestConsole {
 public:
  // The text format: lines go out as given, with nothing to tie them to.
  RequestConsole() = default;
  RequestConsole(std::string request_id, std::string method, std::string path)
      : format_(LogFormat::kJson), request_id_(std::move(request_id)), method_(std::move(method)),
        path_(std::move(path)) {}

  // Writes `text` with one write: unchanged (no line feed added) in the text format; as
  // {"time":…,"request_id":…,"method":…,"path":…,"text":…} and a line feed in the json one.
  void Print(std::string_view text) const;

 private:
  LogFormat format_ = LogFormat::kText;
  std::string request_id_;
  std::string method_;
  std::string path_;
};

}  // namespace web
