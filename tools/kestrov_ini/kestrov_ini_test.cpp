// Runs the companion command itself and reads what it wrote with the program's own reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_test_files.h"
#include "config/db_connect.h"
#include "config/ini_file.h"
#include "config/ini_writer.h"
#include "test_support.h"

namespace kestrov {
namespace {

using config_test::Enc;
using config_test::ReadFile;
using config_test::WriteFile;

// Holds only the exit status and the two streams; a run ended by the timeout shows -1 here.
struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

Result RunTool(const std::filesystem::path& dir, const std::vector<std::string>& args,
               const std::string& input = "") {
  // The tool runs in dir with no extra environment and a 60 s limit; input feeds any "-" values.
  test::ProgramResult run =
      test::RunProgram(test::BuiltProgram("kestrov-ini"), args, dir.string(), {}, 60, input);
  return {run.exitStatus, run.out, run.err};
}

TEST(KestrovIni, WrittenFileIsReadBackByTheProgramsReader) {
  std::filesystem::path dir = config_test::TestDirectory();
  std::string path = (dir / "Quarvelon.Ini").string();
  // Only PASS reads standard input; the tool strips the CR before the LF and keeps the non-ASCII
  // byte.
  Result r =
      RunTool(dir, {"write", path, "LOGIN=scott", "PASS=-", "DB_SYSTEM=Oracle 19", "NET8=KVRDB"},
              "tiger\xE4\r\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Each record takes the position of its KEY=VALUE argument (1 to 4) as its number, uses the
  // default group and ends in CR LF.
  EXPECT_EQ(ReadFile(path), "[;DATENBANK;]\r\n1;LOGIN;" + Enc("scott") +
                                "\r\n[;DATENBANK;]\r\n2;PASS;" + Enc("tiger\xE4") +
                                "\r\n[;DATENBANK;]\r\n3;DB_SYSTEM;" + Enc("Oracle 19") +
                                "\r\n[;DATENBANK;]\r\n4;NET8;" + Enc("KVRDB") + "\r\n");
  DbLogin login;
  // Reading the file back through the program's own login reader shows that the file matches what
  // the program expects.
  ReadDbLogin(path, login);
  EXPECT_EQ(login.user, "scott");
  EXPECT_EQ(login.password, "tiger\xE4");
  EXPECT_EQ(login.dbSystem, "Oracle 19");
  EXPECT_EQ(login.net8, "KVRDB");

  Result get = RunTool(dir, {"get", path, "PASS"});
  EXPECT_EQ(get.code, 0);
  EXPECT_EQ(get.out, "tiger\xE4\n");
  // A missing key ends with exit code 1.
  EXPECT_EQ(RunTool(dir, {"get", path, "NOSUCHKEY"}).code, 1);
}

TEST(KestrovIni, WriteKeepsAnExistingFileUnlessForced) {
  std::filesystem::path dir = config_test::TestDirectory();
  // The existing file must stay byte for byte as it was.
  std::string path = WriteFile(dir / "Quarvelon.Ini", "kept");
  Result r = RunTool(dir, {"write", path, "LOGIN=scott"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(path), "kept");

  // Options come before FILE; --group replaces the default group in each header line.
  r = RunTool(dir, {"write", "--force", "--group", "NETZ", path, "NET8=KVRDB"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(path), "[;NETZ;]\r\n1;NET8;" + Enc("KVRDB") + "\r\n");
  IniEntry entry = GetIniEntry("", "NET8", 0, path);
  EXPECT_EQ(entry.group, "NETZ");
  EXPECT_EQ(entry.value, "KVRDB");
}

TEST(KestrovIni, RecordEncryptAndDecrypt) {
  std::filesystem::path dir = config_test::TestDirectory();
  Result r = RunTool(dir, {"record", "7", "LOGIN", "scott"});
  EXPECT_EQ(r.code, 0) << r.err;
  // record prints to standard output and uses the given number rather than a position.
  EXPECT_EQ(r.out, "[;DATENBANK;]\r\n7;LOGIN;" + Enc("scott") + "\r\n");

  // The fifth argument names the group, and "-" takes the value from input.
  r = RunTool(dir, {"record", "12", "PASS", "-", "KONTO"}, "geheim\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[;KONTO;]\r\n12;PASS;" + Enc("geheim") + "\r\n");

  r = RunTool(dir, {"encrypt", "-"}, "Kennw\xF6rter\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, Enc("Kennw\xF6rter") + "\n");
  // Deciphering the output of encrypt gives back the plain text followed by LF.
  r = RunTool(dir, {"decrypt", Enc("Kennw\xF6rter")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Kennw\xF6rter\n");
}

TEST(KestrovIni, RejectsWhatTheProgramWouldMisread) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  const Case kCases[] = {
      {{"record", "0", "LOGIN", "scott"}, ""},  // number 0 answers every lookup
      {{"record", "-3", "LOGIN", "scott"}, ""},
      {{"record", "2147483648", "LOGIN", "scott"}, ""},
      {{"record", "7", "LO;GIN", "scott"}, ""},
      {{"record", "7", "", "scott"}, ""},
      {{"record", "7", "LOGIN", "scott", ""}, ""},  // empty group
      {{"record", "7", "LOGIN", "scott", "A;B"}, ""},
      {{"record", "7", "NET8", std::string(42, 'N')}, ""},
      {{"record", "7", "NET8", ""}, ""},
      {{"record", "7", "DB_SYSTEM", std::string(41, 'D')}, ""},
      {{"encrypt", std::string(kIniMaxPlainValue + 1, 'x')}, ""},
      {{"encrypt", "-"}, "a\rb\n"},
      {{"encrypt", "-"}, ""},  // no line on standard input
      {{"decrypt", "4597f94e78dd9861"}, ""},
      {{"decrypt", "4597F94E78DD986"}, ""},
      {{"decrypt", ""}, ""},
      {{"frobnicate"}, ""},
      {{}, ""},
  };
  std::filesystem::path dir = config_test::TestDirectory();
  // Each case must exit with 1, print nothing on standard output and explain itself on standard
  // error.
  for (const Case& c : kCases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    Result r = RunTool(dir, c.args, c.input);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  // The limits are exact: 41 NET8 characters and kIniMaxPlainValue characters pass, while the
  // cases above with one more fail.
  EXPECT_EQ(RunTool(dir, {"record", "7", "NET8", std::string(41, 'N')}).code, 0);
  EXPECT_EQ(RunTool(dir, {"encrypt", std::string(kIniMaxPlainValue, 'x')}).code, 0);
}

TEST(KestrovIni, WriteRejectsBadRecordsAndWritesNothing) {
  std::filesystem::path dir = config_test::TestDirectory();
  std::string path = (dir / "Quarvelon.Ini").string();
  // "LOGIN" lacks the '=', and "=scott" has an empty key.
  const std::vector<std::string> kBad[] = {
      {"LOGIN=scott", "LOGIN=other"},  // the second would never be read
      {"LOGIN"},
      {"=scott"},
      {"NET8=" + std::string(42, 'N')},
      {"PASS=-"},  // standard input is empty
  };
  for (const std::vector<std::string>& entries : kBad) {
    std::vector<std::string> args = {"write", path};
    args.insert(args.end(), entries.begin(), entries.end());
    SCOPED_TRACE(entries[0]);
    EXPECT_EQ(RunTool(dir, args).code, 1);
    // The tool checks every record before opening the file, so no rejected case leaves a file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace kestrov
