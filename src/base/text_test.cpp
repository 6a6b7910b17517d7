#include "base/text.h"

#include <gtest/gtest.h>

namespace kestrov {
namespace {

TEST(AtoiValue, FollowsAtoi) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"30", 30},
      {"  -12x", -12},
      {"+7", 7},
      {"", 0},
      {"abc", 0},
      {" 99", 99},
      {"902", 902},
      {"1e3", 1},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(AtoiValue(c.text), c.value) << c.text;
}

TEST(ToUpperInPlace, OnlyAsciiLetters) {
  std::string text = "*now data:string \xE4\xF6 z";
  EXPECT_EQ(ToUpperInPlace(text), "*NOW DATA:STRING \xE4\xF6 Z");
}

TEST(LogSafe, ControlCharactersShowAsQuestionMarksAndTheTextIsCut) {
  struct Case {
    std::string text;
    size_t limit;
    std::string logged;
    bool control;
  } cases[] = {
      {"T1\r\n****** Programm Kestrov.exe beendet ******", 300,
       "T1??****** Programm Kestrov.exe beendet ******", true},
      {std::string("a\0b\tc\x1F\x7F\xE4", 8), 300, "a?b?c?\x7F\xE4", true},
      {"plain", 300, "plain", false},
      {std::string(1000, 'x'), 255, std::string(255, 'x'), false},
      {"", 10, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogSafe(c.text, c.limit), c.logged) << c.text;
    EXPECT_EQ(HasControlCharacter(c.text), c.control) << c.text;
  }
}

// The published FNV-1a 64-bit values: a lock file's name and the database's lock key for a
// terminal must stay the same from one build to the next.
TEST(Fnv1a64, KnownValues) {
  const struct {
    const char* text;
    uint64_t hash;
  } cases[] = {{"", 0xcbf29ce484222325ULL},
               {"a", 0xaf63dc4c8601ec8cULL},
               {"foobar", 0x85944171f73967e8ULL}};
  for (const auto& c : cases) EXPECT_EQ(Fnv1a64(c.text), c.hash) << c.text;
}

}  // namespace
// The names Windows opens as devices in every folder, however they are dressed; names that only
// look alike are files.
TEST(DeviceName, WindowsDevicesWhateverTheirCaseExtensionOrTrailingDotsAndBlanks) {
  for (const char* name : {"CON", "con", "Con.txt", "CON.tar.gz", "NUL", "nul.", "NUL ..",
                           "PRN", "aux", "AUX .x", "COM1", "com9", "COM0", "LPT1", "lpt9.prf",
                           "COM\xB9", "LPT\xB2.x", "CONIN$", "conout$.log"}) {
    EXPECT_TRUE(IsDeviceName(name)) << name;
  }
  for (const char* name : {"", "CONSOLE", "CO", "COM", "COM10", "COMA", "LPT", "NULL", "a.CON",
                           ".CON", "xNUL", "CONIN", "CON$", "COM\xB4", "AUX_1"}) {
    EXPECT_FALSE(IsDeviceName(name)) << name;
  }
  EXPECT_EQ(LastNamePart("a\\b/c"), "c");
  EXPECT_EQ(LastNamePart("a/b\\"), "");
  EXPECT_EQ(LastNamePart("plain"), "plain");
}

}  // namespace kestrov
