// How a file is cut into the parts of a multipart upload.
#pragma once

#include <cstdint>
#include <vector>

namespace storeclient {

struct Part {
  int number = 0;             // 1, 2, 3, ... in file order
  std::uint64_t offset = 0;   // in bytes
  std::uint64_t size = 0;     // in bytes
};

// Part size: 1 MiB, doubled while file_size / part_size is 10000 or more.
std::uint64_t PartSizeFor(std::uint64_t file_size);

// The full parts, then one remainder part when the size is not a multiple of the part
// size. An empty file has no parts.
std::vector<Part> PlanParts(std::uint64_t file_size);

}  // namespace storeclient
