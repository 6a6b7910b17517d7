#include "base/file_digest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/md5.h"
#include "test_support.h"

namespace kestrov {
namespace {

namespace fs = std::filesystem;

std::string Md5Upper(const std::string& data) {
  std::string text = Md5Hex(data);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class FileDigestTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& relative, const std::string& content) {
    fs::path path = fs::path(dir_.path()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  test::TempDir dir_;
};

TEST_F(FileDigestTest, KnownDigests) {
  EXPECT_EQ(FileDigest(Write("A.TXT", "abc")), "9B436087F6C4C10F94C72EABF7D516BD");
  EXPECT_EQ(FileDigest(Write("deep/er/A.TXT", "abc")), "9B436087F6C4C10F94C72EABF7D516BD");
  EXPECT_EQ(FileDigest(Write("logo.bmp", "")), "B0DB564AE2BD1C7CBF54863F6057867C");
}

TEST_F(FileDigestTest, NameCaseAndSeparatorsDoNotMatter) {
  const std::string content = "same bytes\r\n";
  const std::string lower = FileDigest(Write("logo.bmp", content));
  EXPECT_EQ(FileDigest(Write("Logo.BMP", content)), lower);
  EXPECT_NE(FileDigest(Write("logo2.bmp", content)), lower);

  Write("sub/dir/Logo.BMP", content);
  EXPECT_EQ(FileDigest(dir_.path() + "/sub/dir/Logo.BMP"), lower);
  EXPECT_EQ(FileDigest(dir_.path() + "\\sub\\dir\\Logo.BMP"), lower);
}

// Name and content cross the read chunks at every kind of boundary; the digest is always that of
// the name and the content in one piece.
TEST_F(FileDigestTest, LargeFilesEqualOnePieceDigest) {
  const std::string name = "Presentation.Prf";  // 16 characters
  const size_t kSizes[] = {10240 - 16, 10240 - 15, 10240, 10241, 2 * 10240, 3 * 10240 + 17, 100003};
  std::mt19937 random(7);
  for (size_t size : kSizes) {
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(random());
    EXPECT_EQ(FileDigest(Write(name, content)), Md5Upper("presentation.prf" + content)) << size;
  }
}

TEST_F(FileDigestTest, UnreadableFileReturnsThePreviousDigest) {
  const std::string previous = FileDigest(Write("A.TXT", "abc"));
  ASSERT_EQ(previous, "9B436087F6C4C10F94C72EABF7D516BD");

  const std::string missing = dir_.path() + "\\missing.bin";
  EXPECT_EQ(FileDigest(missing), previous);
  EXPECT_EQ(FileDigestError(), "No access at file: " + missing);

  // A directory opens on some systems but cannot be read; no digest of nothing is announced.
  fs::create_directories(dir_.File("folder"));
  const std::string folder = dir_.File("folder");
  EXPECT_EQ(FileDigest(folder), previous);
  EXPECT_EQ(FileDigestError(), "No access at file: " + folder);
}

// The digest cache: runs share the digests of files that have not changed, and a file that has
// changed in any way gets its new digest.
class DigestCacheTest : public FileDigestTest {
 protected:
  void SetUp() override { SetDigestSettleTime(0); }
  void TearDown() override { SetDigestSettleTime(kDigestSettleNs); }

  // The cache's entries (lock files and nothing else aside).
  std::vector<fs::path> Entries() const {
    std::vector<fs::path> entries;
    if (!fs::exists(cache_)) return entries;
    for (const fs::directory_entry& e : fs::directory_iterator(cache_)) {
      if (e.path().extension() != ".lck") entries.push_back(e.path());
    }
    return entries;
  }

  // Writes `content` to the file at `path` in place (same file) and gives it `time`.
  static void Rewrite(const std::string& path, const std::string& content,
                      fs::file_time_type time) {
    std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << content;
    fs::last_write_time(path, time);
  }

  // A settled file App.bin (in `folder`) whose digest the cache has kept; its path.
  std::string KeptApp(const std::string& folder = "") {
    const std::string app = Write(folder + "App.bin", "application v1");
    fs::last_write_time(app, past_);
    EXPECT_EQ(CachedFileDigest(cache_, app), kAppDigest);
    EXPECT_EQ(Entries().size(), 1u);
    return app;
  }

  // The text of the cache's one entry with `digest` in the place of the one it holds.
  std::string EntryWithDigest(const std::string& digest) const {
    std::string text = test::ReadFile(Entries().front().string());
    text.replace(text.size() - 33, 32, digest);
    return text;
  }

  const std::string kAppDigest = Md5Upper("app.binapplication v1");
  const std::string cache_ = dir_.File("kestrov-cache");
  // A time stamp with nanoseconds, long past.
  const fs::file_time_type past_ = fs::last_write_time(Write("stamp", "")) -
                                   std::chrono::hours(24 * 400) +
                                   std::chrono::nanoseconds(123456789);
};

TEST_F(DigestCacheTest, AnUnchangedFileIsDigestedOnce) {
  const std::string app = KeptApp("Files/");
  // The next run reads the entry: one with another digest in it (same key) is believed.
  const std::string other = Md5Upper("other");
  const std::string text = EntryWithDigest(other);
  std::ofstream(Entries().front(), std::ios::binary | std::ios::trunc) << text;
  EXPECT_EQ(CachedFileDigest(cache_, app), other);
  EXPECT_EQ(FileDigest(app), kAppDigest);
}

TEST_F(DigestCacheTest, AnyChangeGivesTheNewDigest) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& app)> change;  // returns the new content
  } cases[] = {
      {"rewritten in place, same size, time stamp the same to the second",
       [&](const std::string& app) {
         Rewrite(app, "application v2",
                 fs::file_time_type(
                     std::chrono::floor<std::chrono::seconds>(past_.time_since_epoch())));
         return std::string("application v2");
       }},
      {"replaced by another file of the same size and time stamp",
       [&](const std::string& app) {
         const std::string next = Write("Files/next.tmp", "application v3");
         fs::last_write_time(next, past_);
         fs::rename(next, app);
         return std::string("application v3");
       }},
      {"grown",
       [&](const std::string& app) {
         std::ofstream(app, std::ios::binary | std::ios::app) << "+";
         fs::last_write_time(app, past_);
         return std::string("application v1+");
       }},
      {"an entry without its key",
       [&](const std::string&) {
         for (const fs::path& entry : Entries()) {
           std::ofstream(entry, std::ios::binary | std::ios::trunc)
               << "kestrov digest 1\n" + Md5Upper("other") + "\n";
         }
         return std::string("application v1");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_.File("Files"));
    const std::string app = Write("Files/App.bin", "application v1");
    fs::last_write_time(app, past_);
    ASSERT_EQ(CachedFileDigest(cache_, app), Md5Upper("app.bin" + std::string("application v1")));
    const std::string content = c.change(app);
    EXPECT_EQ(CachedFileDigest(cache_, app), Md5Upper("app.bin" + content));
    // And the entry written for the new state serves the next run.
    EXPECT_EQ(CachedFileDigest(cache_, app), Md5Upper("app.bin" + content));
  }
}

// A file changed a moment ago gets no entry: a second change in the same step of the file
// system's clock may leave every stamp as it was.
TEST_F(DigestCacheTest, AFreshlyChangedFileIsNotKept) {
  SetDigestSettleTime(kDigestSettleNs);
  const std::string app = Write("App.bin", "application v1");
  const fs::file_time_type stamp = fs::last_write_time(app);
  EXPECT_EQ(CachedFileDigest(cache_, app), Md5Upper("app.bin" + std::string("application v1")));
  EXPECT_TRUE(Entries().empty());
  Rewrite(app, "application v2", stamp);
  EXPECT_EQ(CachedFileDigest(cache_, app), Md5Upper("app.bin" + std::string("application v2")));
}

TEST_F(DigestCacheTest, ACacheThatCannotBeUsedCostsNothingButTheDigest) {
  const std::string app = Write("App.bin", "application v1");
  fs::last_write_time(app, past_);
  const std::string digest = Md5Upper("app.bin" + std::string("application v1"));
  Write("not-a-folder", "x");
  EXPECT_EQ(CachedFileDigest(dir_.File("not-a-folder"), app), digest);
  EXPECT_EQ(CachedFileDigest(dir_.File("missing/kestrov-cache"), app), digest);
  EXPECT_EQ(CachedFileDigest("", app), digest);
  EXPECT_EQ(test::ReadFile(dir_.File("not-a-folder")), "x");
}

#ifndef _WIN32
// An entry is never read or written through a link: a link in an entry's place is neither
// believed nor written through, and the file it names stays as it was.
TEST_F(DigestCacheTest, LinksInTheCacheAreNotFollowed) {
  const std::string app = KeptApp();
  const std::string digest = kAppDigest;
  const fs::path entry = Entries().front();
  // A believable entry elsewhere, with another digest, linked into the entry's place.
  const std::string text = EntryWithDigest(Md5Upper("other"));
  const std::string outside = Write("outside", text);
  fs::remove(entry);
  fs::create_symlink(outside, entry);
  EXPECT_EQ(CachedFileDigest(cache_, app), digest);
  EXPECT_EQ(test::ReadFile(outside), text);
  EXPECT_FALSE(fs::is_symlink(entry));
  EXPECT_EQ(CachedFileDigest(cache_, app), digest);
}
#endif

}  // namespace
}  // namespace kestrov
