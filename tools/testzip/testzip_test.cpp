// The test archiver against the host's unzip: what it packs reads back as written.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace kestrov {
namespace {

TEST(TestZip, StoredMembersUnderTheirBareNamesAndZipsExitCodes) {
  test::TempDir dir;
  const std::string program = test::BuiltProgram("kestrov-testzip");
  test::WriteFile(dir.File("a b.txt"), "first\r\n");
  test::WriteFile(dir.File("Ext.Tim"), std::string("\0\x01\xFF", 3));
  const std::string archive = dir.File("p.prf");
  // The file "gone" is never written, so it is reported and left out while the other two are still
  // packed and the exit status stays 0.
  EXPECT_EQ(test::RunProgram(program, {"-j", archive, dir.File("a b.txt"), dir.File("gone"),
                                       dir.File("Ext.Tim")},
                             dir.path())
                .exitStatus,
            0);
#ifndef _WIN32
  // Members should be listed in argument order under their bare names, with the directory part
  // dropped.
  EXPECT_EQ(test::ZipNames(archive), "a b.txt\nExt.Tim\n");
  EXPECT_EQ(test::ZipMember(archive, "a b.txt"), "first\r\n");
  // The NUL and 0xFF bytes should come back unchanged because members are stored, not compressed.
  EXPECT_EQ(test::ZipMember(archive, "Ext.Tim"), std::string("\0\x01\xFF", 3));
#endif
  // When every file is unreadable, the expected exit status is 12.
  EXPECT_EQ(test::RunProgram(program, {"-j", dir.File("q.prf"), dir.File("gone")}, dir.path())
                .exitStatus,
            12);
  // In that case no archive should be created.
  EXPECT_FALSE(test::FileExists(dir.File("q.prf")));
  // A first argument other than "-j" should give exit status 16.
  EXPECT_EQ(test::RunProgram(program, {"-TT=x", archive}, dir.path()).exitStatus, 16);
}

}  // namespace
}  // namespace kestrov
