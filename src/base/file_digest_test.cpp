#include "base/file_digest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/md5.h"
#include "test_support.h"

namespace kestrov {
namespace {

namespace fs = std::filesystem;

std::string Md5Upper(const std::string& data) {
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, data.data(), data.size());
  uint8_t digest[16];
  Md5Final(digest, ctx);
  std::string text;
  DigestToHex(digest, sizeof digest, text);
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

}  // namespace
}  // namespace kestrov
