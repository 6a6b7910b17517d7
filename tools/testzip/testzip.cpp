// kestrov-testzip -j <archive> <file>...
//
// Writes a new zip archive holding each file, stored (not compressed), under its bare name (the
// text after its last "/" or "\"), as "zip -j" does for the presentation packages. A file that
// cannot be read is reported and left out ("name not matched"); with no file at all nothing is
// written and the exit code is 12, zip's "nothing to do". Exit codes: 0 done, 12 nothing to do,
// 15 the archive cannot be written, 16 a bad command line.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kNothingToDo = 12;
constexpr int kCannotWrite = 15;
constexpr int kBadCommandLine = 16;

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Member {
  std::string name;
  uint32_t crc = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};

// The fields a local header and a central-directory entry share, from "version needed" on.
void PutCommon(std::string& out, const Member& m) {
  Put(out, 10, 2);      // version needed: 1.0, stored
  Put(out, 0, 2);       // flags
  Put(out, 0, 2);       // method: stored
  Put(out, 0, 2);       // time
  Put(out, 0x21, 2);    // date: 1 January 1980
  Put(out, m.crc, 4);
  Put(out, m.size, 4);  // compressed size
  Put(out, m.size, 4);  // size
  Put(out, static_cast<uint32_t>(m.name.size()), 2);
  Put(out, 0, 2);       // extra field length
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "-j") {
    std::fputs("usage: kestrov-testzip -j <archive> <file>...\n", stderr);
    return kBadCommandLine;
  }
  const std::string archive = argv[2];
  std::string out;
  std::vector<Member> members;
  for (int i = 3; i < argc; ++i) {
    const std::string path = argv[i];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "\tzip warning: name not matched: %s\n", path.c_str());
      continue;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Member m;
    m.name = path.substr(path.find_last_of("\\/") + 1);  // npos + 1 == 0
    m.crc = Crc32(bytes);
    m.size = static_cast<uint32_t>(bytes.size());
    m.offset = static_cast<uint32_t>(out.size());
    Put(out, 0x04034b50, 4);
    PutCommon(out, m);
    out += m.name;
    out += bytes;
    members.push_back(m);
  }
  if (members.empty()) {
    std::fputs("\nzip error: Nothing to do!\n", stderr);
    return kNothingToDo;
  }
  const uint32_t directory = static_cast<uint32_t>(out.size());
  for (const Member& m : members) {
    Put(out, 0x02014b50, 4);
    Put(out, 20, 2);  // made by
    PutCommon(out, m);
    Put(out, 0, 2);   // comment length
    Put(out, 0, 2);   // disk
    Put(out, 0, 2);   // internal attributes
    Put(out, 0, 4);   // external attributes
    Put(out, m.offset, 4);
    out += m.name;
  }
  const uint32_t directorySize = static_cast<uint32_t>(out.size()) - directory;
  Put(out, 0x06054b50, 4);
  Put(out, 0, 2);
  Put(out, 0, 2);
  Put(out, static_cast<uint32_t>(members.size()), 2);
  Put(out, static_cast<uint32_t>(members.size()), 2);
  Put(out, directorySize, 4);
  Put(out, directory, 4);
  Put(out, 0, 2);

  std::FILE* file = std::fopen(archive.c_str(), "wb");
  if (file == nullptr) return kCannotWrite;
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (std::fclose(file) != 0 || !written) return kCannotWrite;
  return 0;
}
