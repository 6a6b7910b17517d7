// What the simulated terminal holds, for tests and the demo: the members of a received package
// (a zip archive) and the time controls it accepted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrov::termsim {

struct PackageMember {
  std::string name;
  uint64_t size = 0;  // uncompressed
};

// Reads the central directory of the zip archive at `path`. False (with `error`) when the file
// cannot be read or is not a zip archive.
bool ListPackage(const std::string& path, std::vector<PackageMember>& members, std::string& error);

// Where a store keeps the accepted TIMECTRL data fields, one line each (LF), oldest first. The
// folder is not a file name a transfer can create, so it never shows as a stored file.
std::string TimeControlFile(const std::string& storeDir);

// A readable listing of a store: each file with its size, the members of every zip archive
// among them, and the time-control lines.
std::string DescribeStore(const std::string& storeDir);

}  // namespace kestrov::termsim
