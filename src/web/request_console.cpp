/*
 * The format chosen at construction decides whether text goes out raw or as a JSON line stamped
 * when printed.
 */
#include "web/request_console.h"

#include <chrono>

#include "web/console.h"
#include "web/json_log.h"

namespace web {

void RequestConsole::Print(std::string_view text) const {
  if (format_ == LogFormat::kText) {
    PrintOut(text);
    return;
  }
  PrintOut(
      FormatJsonTextLine(std::chrono::system_clock::now(), {request_id_, method_, path_}, text));
}

}  // namespace web
