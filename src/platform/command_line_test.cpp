#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestrov::platform {
namespace {

#ifdef _WIN32

struct Arrived {
  std::string runtime;  // the C runtime's argv entry
  std::string value;    // ReadProgramArguments' value
  bool lossy = false;
};

std::string Unhex(const std::string& hex) {
  std::string text;
  for (size_t i = 1; i + 1 < hex.size(); i += 2) {
    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return text;
}

// Starts the helper with `arguments` after its name, written into the wide command line as they
// stand, and reads back how they arrived.
std::vector<Arrived> ArrivalOf(const std::wstring& arguments, int* runtimeCount) {
  test::TempDir dir;
  const std::string program = test::BuiltProgram("print_arguments");
  std::wstring line = L"\"" + std::wstring(program.begin(), program.end()) + L"\" " + arguments;
  const std::string outPath = dir.File("out.txt");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = out;
  start.hStdError = out;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION info{};
  bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &start, &info);
  CloseHandle(out);
  EXPECT_TRUE(started) << program;
  if (!started) return {};
  WaitForSingleObject(info.hProcess, 30000);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  std::istringstream text(test::ReadFile(outPath));
  size_t count = 0;
  text >> *runtimeCount >> count;
  std::vector<Arrived> arrived;
  for (size_t i = 0; i < count; ++i) {
    std::string runtime, value;
    int lossy = 0;
    text >> runtime >> value >> lossy;
    arrived.push_back({Unhex(runtime), Unhex(value), lossy != 0});
  }
  return arrived;
}

// Whatever Windows-1252 holds arrives exactly as the C runtime splits it (quotes, backslashes,
// doubled quotes, tabs, empty arguments, umlauts and the euro sign); a character it lacks is
// never replaced by a look-alike, but by "?" with the argument marked.
TEST(ReadProgramArguments, SplitAsTheRuntimeSplitsWithoutLookAlikes) {
  int runtimeCount = 0;
  std::vector<Arrived> arrived = ArrivalOf(
      L"plain \"with blank\" a\\\\\\\"b \"x\"\"y\" c:\\dir\\ \"tab\there\" \"\" "
      L"M\u00fcller\u20ac\u00df \u0141\u00f3d\u017a.app \u03a9mega end\\\\",
      &runtimeCount);
  const std::vector<std::string> expected = {
      "plain", "with blank",        "a\\\"b",      "x\"y",  "c:\\dir\\", "tab\there",
      "",      "M\xFCller\x80\xDF", "?\363d?.app", "?mega", "end\\\\"};
  ASSERT_EQ(arrived.size(), expected.size() + 1);
  EXPECT_EQ(runtimeCount, static_cast<int>(arrived.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const Arrived& a = arrived[i + 1];
    EXPECT_EQ(a.value, expected[i]);
    const bool lost = i == 8 || i == 9;
    EXPECT_EQ(a.lossy, lost);
    // What the runtime made of it: the same where nothing was lost, a look-alike otherwise.
    if (!lost) {
      EXPECT_EQ(a.runtime, a.value);
    }
  }
}

#endif

}  // namespace
}  // namespace kestrov::platform
