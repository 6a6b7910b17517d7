/*
 * Reads the Typ, Schema and DebugFlag arguments the way a run does.
 */
#include "base/run_arguments.h"

#include "base/text.h"

namespace kestrov {

int16_t TypOfArgument(std::string_view text) {
  return static_cast<int16_t>(static_cast<uint16_t>(AtoiValue(text) & 0xFFFF));
}

std::string SchemaOfArgument(std::string_view text) {
  std::string schema(text);
  ToUpperInPlace(schema);
  // Matched after upper-casing, so any case of *NONE maps, but only with nothing around it.
  if (schema == "*NONE") schema = "KAVRIMON";
  return schema;
}

bool IsDebugFlag(std::string_view text) { return text == "/D" || text == "/d"; }

}  // namespace kestrov
