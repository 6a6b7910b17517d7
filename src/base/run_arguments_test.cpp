/*
 * Pins the argument readings with tables of input and expected value: Typ wrapping to 16 bits,
 * Schema upper-casing with its *NONE alias, and the exact debug flag.
 */
#include "base/run_arguments.h"

#include <gtest/gtest.h>

namespace kestrov {
namespace {

TEST(RunArguments, TypIsTheLowSixteenBitsOfAtoi) {
  const struct {
    const char* text;
    int16_t typ;
  } cases[] = {
      {"30", 30},         {" 30x", 30},     {"65566", 30},  {"40000", -25536}, {"-1", -1},
      {"x", 0},           {"", 0},          {"905", 905},   {"+7", 7},         {"99999999999", -1},
  };
  // These cases also fix that a leading blank and a sign are read, that reading stops at the first
  // non-digit, and that empty or non-numeric text gives 0.
  for (const auto& c : cases) EXPECT_EQ(TypOfArgument(c.text), c.typ) << c.text;
}

TEST(RunArguments, SchemaIsUpperCasedAndNoneInAnyCaseIsTheInstallationsOwn) {
  const struct {
    const char* text;
    const char* schema;
  } cases[] = {
      {"*NONE", "KAVRIMON"}, {"*none", "KAVRIMON"}, {"*NoNe", "KAVRIMON"}, {"kavrimon", "KAVRIMON"},
      {"Tenant_1", "TENANT_1"}, {"*NONE ", "*NONE "}, {"NONE", "NONE"},   {"", ""},
      // Only a to z change case: a Windows-1252 letter stays as it is.
      {"m\xfcller", "M\xfcLLER"},
  };
  // A blank after *NONE, or NONE without the star, is no alias and stays as written.
  for (const auto& c : cases) EXPECT_EQ(SchemaOfArgument(c.text), c.schema) << c.text;
}

TEST(RunArguments, OnlySlashDInEitherCaseIsTheDebugFlag) {
  const struct {
    const char* text;
    bool debug;
  } cases[] = {
      {"/D", true}, {"/d", true}, {"", false}, {"D", false}, {"/D ", false}, {"-D", false},
      {"/DD", false}, {"x", false}, {"/", false},
  };
  // Trailing blanks, a doubled letter and a prefix other than '/' all fail.
  for (const auto& c : cases) EXPECT_EQ(IsDebugFlag(c.text), c.debug) << c.text;
}

}  // namespace
}  // namespace kestrov
