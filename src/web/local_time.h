// Local wall-clock time as the console lines print it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace web {

// "2006/01/02" + `separator` + "15:04:05" in the process's local time zone.
std::string LocalTimeText(std::chrono::system_clock::time_point time, std::string_view separator);

// Appends LocalTimeText(time, separator) to `out`.
void AppendLocalTimeText(std::string& out, std::chrono::system_clock::time_point time,
                         std::string_view separator);

}  // namespace web
