// How a run reads the arguments that others who start runs read too (the fleet runner reads the
// Schema for its own login and checks names before it starts a run for them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrov {

// The longest terminal name a run takes; a longer one is rejected with 1.
inline constexpr std::size_t kMaxTerminalName = 255;

// The Typ argument as the run reads it: atoi's number, its low 16 bits as a signed value
// ("65566" is 30, "40000" is -25536, "x" is 0).
int16_t TypOfArgument(std::string_view text);

// The Schema argument as the run logs in with it: upper-cased (a to z only), and "*NONE" in any
// case is the installation's own schema KAVRIMON.
std::string SchemaOfArgument(std::string_view text);

// Whether the DebugFlag argument turns on the console trace: "/D" in either case, nothing else.
bool IsDebugFlag(std::string_view text);

}  // namespace kestrov
