#include "web/local_time.h"

#include <ctime>

#include <fmt/format.h>

namespace web {

std::string LocalTimeText(std::chrono::system_clock::time_point time, std::string_view separator) {
  // localtime_r takes a global lock; a line per request reuses the fields of its second.
  thread_local std::time_t cached_second = -1;
  thread_local std::tm cached_fields{};
  std::time_t second = std::chrono::system_clock::to_time_t(time);
  if (second != cached_second) {
    ::localtime_r(&second, &cached_fields);
    cached_second = second;
  }
  const std::tm& t = cached_fields;
  return fmt::format("{:04}/{:02}/{:02}{}{:02}:{:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, separator, t.tm_hour, t.tm_min, t.tm_sec);
}

}  // namespace web
