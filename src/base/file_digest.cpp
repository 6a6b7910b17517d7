#include "base/file_digest.h"

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "base/md5.h"
#include "base/text.h"
#include "platform/file_stamp.h"
#include "platform/files.h"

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

int64_t& SettleNs() {
  static int64_t settle = kDigestSettleNs;
  return settle;
}

constexpr size_t kDigestLength = 32;
constexpr size_t kMaxEntryBytes = 2048;
// Long enough for the digest of a file of some gigabytes; a run that waits longer computes the
// digest itself.
constexpr int64_t kEntryWaitMs = 60000;

// An entry's text up to the digest: everything that must match. The name and the path carry
// their lengths, so that no two keys read alike.
std::string EntryKey(const platform::FileStamp& stamp, const std::string& name,
                     const std::string& path) {
  return "kestrov digest 1\n" + std::to_string(stamp.device) + " " + std::to_string(stamp.index) +
         " " + std::to_string(stamp.size) + " " + std::to_string(stamp.modifiedNs) + " " +
         std::to_string(stamp.changedNs) + "\n" + std::to_string(name.size()) + ":" + name + "\n" +
         std::to_string(path.size()) + ":" + path + "\n";
}

bool IsDigestText(std::string_view text) {
  if (text.size() != kDigestLength) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The digest of the entry at `entryPath` when its key is `key`; empty otherwise.
std::string ReadEntry(const std::string& entryPath, const std::string& key) {
  std::string bytes;
  if (!platform::ReadSmallFile(entryPath, kMaxEntryBytes, &bytes)) return std::string();
  if (bytes.size() != key.size() + kDigestLength + 1 || bytes.compare(0, key.size(), key) != 0 ||
      bytes.back() != '\n') {
    return std::string();
  }
  std::string digest = bytes.substr(key.size(), kDigestLength);
  return IsDigestText(digest) ? digest : std::string();
}

// Puts the entry in place in one step: a reader sees the old entry, the new one or none.
void WriteEntry(const std::string& entryPath, const std::string& text) {
  std::random_device random;
  const std::string temporary = entryPath + Format(".%08x%08x.tmp", static_cast<unsigned>(random()),
                                                   static_cast<unsigned>(random()));
  if (!platform::WriteNewFile(temporary, text)) return;
  if (!platform::RenameOver(temporary, entryPath)) platform::RemoveFile(temporary);
}

// The digest of the file at `path` announced under `announcedName`, in *digest; false when the
// file cannot be opened or read (the error text says so).
bool ComputeDigest(const std::string& path, const std::string& announcedName, std::string* digest) {
  std::string name = announcedName;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(platform::NativePath(path).c_str(), "rb"));
  if (!file) {
    ErrorText() = Format("No access at file: %s", path.c_str());
    return false;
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
    return false;
  }

  uint8_t bytes[16];
  Md5Final(bytes, ctx);
  digest->clear();
  DigestToHex(bytes, sizeof bytes, *digest);
  ToUpperInPlace(*digest);
  return true;
}

}  // namespace

std::string FileDigest(const std::string& path) {
  return FileDigest(path, std::string(platform::FileNameOf(path)));
}

std::string FileDigest(const std::string& path, const std::string& announcedName) {
  std::string digest;
  if (ComputeDigest(path, announcedName, &digest)) DigestText() = digest;
  return DigestText();
}

void SetDigestSettleTime(int64_t nanoseconds) { SettleNs() = nanoseconds; }

std::string CachedFileDigest(const std::string& folder, const std::string& path) {
  const std::string name(platform::FileNameOf(path));
  const std::string nativePath = platform::NativePath(path);
  platform::FileStamp stamp;
  if (folder.empty() || !platform::ReadFileStamp(nativePath, &stamp) ||
      !platform::MakeDirectory(folder)) {
    return FileDigest(path, name);
  }
  const std::string key = EntryKey(stamp, name, path);
  const std::string entryPath =
      folder + platform::kPathSeparator + Md5Hex(std::to_string(name.size()) + ":" + name + path);
  std::string digest = ReadEntry(entryPath, key);
  if (!digest.empty()) return DigestText() = digest;

  // Another run may be computing this very digest: wait for its entry rather than compute it
  // again. The lock is let go when this run has its digest.
  platform::LockHandle lock = platform::kNoLock;
  platform::LockFileExclusiveUnlessStopped(entryPath + ".lck", kEntryWaitMs, &lock);
  platform::HeldLock held(lock);
  if (held.held()) {
    digest = ReadEntry(entryPath, key);
    if (!digest.empty()) return DigestText() = digest;
  }
  const int64_t started = platform::NowNs();
  if (!ComputeDigest(path, name, &digest)) return DigestText();
  DigestText() = digest;
  // Kept only when the file was the same before and after the reading, and had been left alone
  // long enough that a later change cannot carry the same stamps.
  platform::FileStamp after;
  if (held.held() && platform::ReadFileStamp(nativePath, &after) && after == stamp &&
      stamp.modifiedNs < started - SettleNs() && stamp.changedNs < started - SettleNs()) {
    WriteEntry(entryPath, key + digest + "\n");
  }
  return digest;
}

const std::string& FileDigestError() { return ErrorText(); }

}  // namespace kestrov
