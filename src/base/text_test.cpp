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

}  // namespace
}  // namespace kestrov
