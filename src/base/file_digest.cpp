#include "base/file_digest.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "base/text.h"
#include "platform/files.h"
#include "base/md5.h"

namespace kestrov {

namespace {

// The chunk size does not change the digest. Chunks of 64 KiB to 1 MiB were measured against
// this one on large files and gained nothing beyond noise: the time goes into the transform, and
// a small buffer stays in the first-level cache.
constexpr size_t kReadBufferSize = 10240;

// The digest text outlives the call: a file that cannot be opened gives the previous digest.
std::string& DigestText() {
  static std::string text;
  return text;
}

std::string& ErrorText() {
  static std::string text;
  return text;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string FileDigest(const std::string& path) {
  return FileDigest(path, std::string(platform::FileNameOf(path)));
}

std::string FileDigest(const std::string& path, const std::string& announcedName) {
  std::string name = announcedName;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(platform::NativePath(path).c_str(), "rb"));
  if (!file) {
    ErrorText() = Format("No access at file: %s", path.c_str());
    return DigestText();
  }
  // Reads go straight into our buffer; stdio's own buffer would only add a copy.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);

  Md5Context ctx;
  Md5Init(ctx);
  ToLowerInPlace(name);
  Md5Update(ctx, name.data(), name.size());

  std::vector<uint8_t> buffer(kReadBufferSize);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
    Md5Update(ctx, buffer.data(), n);
  }
  // A read that fails part-way (or a directory opened as a file) would otherwise give the digest
  // of a truncated file, which the terminal would reject only after the whole transfer.
  if (std::ferror(file.get())) {
    ErrorText() = Format("No access at file: %s", path.c_str());
    return DigestText();
  }

  uint8_t digest[16];
  Md5Final(digest, ctx);
  std::string& text = DigestText();
  text.clear();
  DigestToHex(digest, sizeof digest, text);
  ToUpperInPlace(text);
  return text;
}

const std::string& FileDigestError() { return ErrorText(); }

}  // namespace kestrov
