/*
 * Lists the members of a zip archive from its central directory, and describes a store directory:
 * each regular file with its size, the members of those files that parse as zip archives, and the
 * lines of the store's time-control file. Only the end record and the directory entries are read;
 * member data is never examined.
 */
#include "package_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/text.h"

namespace kestrov::termsim {

namespace fs = std::filesystem;

namespace {

// Signatures of the zip end record and of a central directory entry, followed by the fixed sizes
// of both records.
constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kEntrySize = 46;

// Assembles width bytes at pos as little-endian, from the highest byte down; the bytes 0x34 0x12
// with width 2 give 0x1234.
uint32_t Le(const std::string& bytes, size_t pos, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[pos + static_cast<size_t>(i)]);
  }
  return value;
}

}  // namespace

bool ListPackage(const std::string& path, std::vector<PackageMember>& members, std::string& error) {
  members.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < kEndRecordSize) {
    error = "not a zip archive";
    return false;
  }
  // The end record is last, followed only by a comment of at most 65535 bytes.
  size_t end = std::string::npos;
  // The search goes back no farther than the longest possible comment allows. For a 100-byte file,
  // lowest is 0 and the loop tests offsets 78 down to 0.
  const size_t lowest = bytes.size() > kEndRecordSize + 65535 ? bytes.size() - kEndRecordSize - 65535
                                                              : 0;
  for (size_t pos = bytes.size() - kEndRecordSize + 1; pos-- > lowest;) {
    if (Le(bytes, pos, 4) == kEndOfDirectory) {
      end = pos;
      break;
    }
  }
  if (end == std::string::npos) {
    error = "not a zip archive";
    return false;
  }
  // Offset 10 of the end record holds the total entry count, and offset 16 holds the start of the
  // central directory.
  const uint32_t count = Le(bytes, end + 10, 2);
  size_t pos = Le(bytes, end + 16, 4);
  for (uint32_t i = 0; i < count; ++i) {
    // Each entry must fit within the file and carry the entry signature, or the whole listing
    // fails.
    if (pos + kEntrySize > bytes.size() || Le(bytes, pos, 4) != kDirectoryEntry) {
      error = "damaged central directory";
      return false;
    }
    const size_t nameLength = Le(bytes, pos + 28, 2);
    const size_t extraLength = Le(bytes, pos + 30, 2);
    const size_t commentLength = Le(bytes, pos + 32, 2);
    if (pos + kEntrySize + nameLength > bytes.size()) {
      error = "damaged central directory";
      return false;
    }
    // The name starts right after the fixed 46-byte header; offset 24 holds the uncompressed size.
    members.push_back({bytes.substr(pos + kEntrySize, nameLength), Le(bytes, pos + 24, 4)});
    pos += kEntrySize + nameLength + extraLength + commentLength;
  }
  return true;
}

std::string TimeControlFile(const std::string& storeDir) {
  return (fs::path(storeDir) / ".termsim" / "timectrl.txt").string();
}

std::string DescribeStore(const std::string& storeDir) {
  std::vector<fs::path> files;
  std::error_code ec;
  // An error ends iteration silently; the .termsim subdirectory is not a regular file, so it is
  // not listed.
  for (fs::directory_iterator it(storeDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::string out;
  for (const fs::path& file : files) {
    const auto size = static_cast<unsigned long long>(fs::file_size(file, ec));
    out += Format("%s  %llu bytes\n", file.filename().string().c_str(), size);
    std::vector<PackageMember> members;
    std::string error;
    if (ListPackage(file.string(), members, error)) {
      for (const PackageMember& m : members) {
        out += Format("    %s  %llu bytes\n", m.name.c_str(),
                      static_cast<unsigned long long>(m.size));
      }
    }
  }
  std::ifstream timeControls(TimeControlFile(storeDir), std::ios::binary);
  std::string line;
  bool first = true;
  // The heading appears only when the file has at least one line, and a missing file adds nothing.
  while (std::getline(timeControls, line)) {
    if (first) out += "time control:\n";
    first = false;
    out += "    " + line + "\n";
  }
  return out;
}

}  // namespace kestrov::termsim
