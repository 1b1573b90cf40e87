/*
 * Formats local wall-clock time to the second. Both public functions end in AppendLocalTimeText,
 * which takes the broken-down fields from a cache kept per thread and writes them into fixed-size
 * buffers.
 */
#include "web/local_time.h"

#include <ctime>

#include "web/append_numbers.h"

namespace web {
namespace {

// The reference points at the calling thread's cache, so the next call on that thread may
// overwrite the fields; use them before calling again.
const std::tm& LocalFields(std::chrono::system_clock::time_point time) {
  // localtime_r takes a global lock; a line per request reuses the fields of its second.
  thread_local std::time_t cached_second = -1;
  thread_local std::tm cached_fields{};
  std::time_t second = std::chrono::system_clock::to_time_t(time);
  if (second != cached_second) {
    ::localtime_r(&second, &cached_fields);
    cached_second = second;
  }
  return cached_fields;
}

}  // namespace

std::string LocalTimeText(std::chrono::system_clock::time_point time, std::string_view separator) {
  std::string out;
  AppendLocalTimeText(out, time, separator);
  return out;
}

void AppendLocalTimeText(std::string& out, std::chrono::system_clock::time_point time,
                         std::string_view separator) {
  const std::tm& t = LocalFields(time);
  char date[10];
  // tm counts years from 1900 and months from 0, so 106 and 0 stand for January 2006.
  WriteDate(date, t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
            static_cast<unsigned>(t.tm_mday), '/');
  char clock[8];
  WriteClock(clock, static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min),
             static_cast<unsigned>(t.tm_sec));
  out.append(date, sizeof(date));
  out += separator;
  out.append(clock, sizeof(clock));
}

}  // namespace web
