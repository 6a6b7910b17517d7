// The writing side of the configuration file, for the operators' companion command: records that
// the reader (config/ini_file.h) selects by key, and the checks that keep them inside the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrov {

// Limits of the format as the program's reader holds it.
inline constexpr size_t kIniMaxEncipheredValue = 200;  // characters of enciphered text
inline constexpr size_t kIniMaxPlainValue = 96;        // 12 blocks = 192 characters enciphered
inline constexpr size_t kIniMaxHeaderLine = 198;       // characters before the line end
inline constexpr size_t kIniMaxValueLine = 398;        // characters before the line end
inline constexpr size_t kIniMaxKey = 200;
inline constexpr int32_t kIniMinNumber = 1;  // 0 would be selected by every lookup of the program

inline constexpr char kIniDefaultGroup[] = "DATENBANK";
inline constexpr char kIniLineEnd[] = "\r\n";

// Each check returns an empty text when its argument is acceptable, otherwise the reason.
// A group or key: not empty, no ';', no line end, no zero byte, within the line limits.
std::string CheckIniGroup(std::string_view group);
std::string CheckIniKey(std::string_view key);
// A plain value for `key`: no CR, LF or zero byte, at most kIniMaxPlainValue bytes, and within
// the limits of the login entries (DB_SYSTEM at most 40 characters, NET8 1 to 41 characters).
std::string CheckIniValue(std::string_view key, std::string_view plain);

// The header line of a record of `group`, without line end: "[;GROUP;]".
std::string IniHeaderLine(std::string_view group);

// One record with CR LF line ends: the header line and "number;key;enciphered value", the value
// enciphered with the configuration key. Returns the reason and leaves `record` empty when any
// argument fails its check or a line would exceed its limit.
std::string FormatIniRecord(int32_t number, std::string_view group, std::string_view key,
                            std::string_view plain, std::string& record);

}  // namespace kestrov
