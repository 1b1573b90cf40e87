/*
 * Cuts a file size into consecutive parts that add up to it, choosing a part size that keeps their
 * number at 10000 or below.
 */
#include "storeclient/part_plan.h"

namespace storeclient {

std::uint64_t PartSizeFor(std::uint64_t file_size) {
  // A file of exactly 10000 MiB still divides to 10000, so it gets 2 MiB parts, 5000 of them.
  std::uint64_t part_size = std::uint64_t{1} << 20;
  while (file_size / part_size >= 10000) part_size *= 2;
  return part_size;
}

std::vector<Part> PlanParts(std::uint64_t file_size) {
  std::uint64_t part_size = PartSizeFor(file_size);
  std::uint64_t full = file_size / part_size;
  std::uint64_t remainder = file_size % part_size;
  std::vector<Part> parts;
  parts.reserve(full + (remainder != 0 ? 1 : 0));
  for (std::uint64_t k = 0; k < full; ++k) {
    parts.push_back({static_cast<int>(k + 1), k * part_size, part_size});
  }
  if (remainder != 0) {
    parts.push_back({static_cast<int>(full + 1), full * part_size, remainder});
  }
  return parts;
}

}  // namespace storeclient
