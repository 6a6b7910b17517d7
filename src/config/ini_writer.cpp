/*
 * Checks and builds records for the configuration file. Each check returns an empty text on
 * success or a message naming the field and the reason. FormatIniRecord runs the checks for group,
 * key and value in that order and stops at the first failure. It then enciphers the value with the
 * configuration key, checks the line lengths and joins the header and value lines with CR LF.
 */
#include "config/ini_writer.h"

#include <build_settings.h>

#include "config/cipher.h"
#include "config/ini_file.h"
#include "config/login_entries.h"
#include "base/text.h"

namespace kestrov {

namespace {

// The reasons are tried in order (empty, too long, then the first offending character), so only
// the first failure is reported.
std::string CheckField(const char* what, std::string_view text, size_t limit) {
  if (text.empty()) return Format("%s is empty", what);
  if (text.size() > limit) return Format("%s is longer than %zu characters", what, limit);
  for (char c : text) {
    if (c == kIniSeparator) return Format("%s contains ';'", what);
    if (c == '\r' || c == '\n') return Format("%s contains a line end", what);
    if (c == '\0') return Format("%s contains a zero byte", what);
  }
  return {};
}

}  // namespace

std::string IniHeaderLine(std::string_view group) {
  return "[" + std::string(1, kIniSeparator) + std::string(group) + kIniSeparator + "]";
}

std::string CheckIniGroup(std::string_view group) {
  // The limit is what the header line leaves once its frame is added: "[;;]" takes 4 characters,
  // so a group may have 198 - 4 = 194.
  return CheckField("group", group, kIniMaxHeaderLine - IniHeaderLine("").size());
}

std::string CheckIniKey(std::string_view key) { return CheckField("key", key, kIniMaxKey); }

// Unlike group and key, a plain value may hold ';' and may be empty. It is enciphered before it
// reaches the line.
std::string CheckIniValue(std::string_view key, std::string_view plain) {
  for (char c : plain) {
    if (c == '\r' || c == '\n') return "value contains a line end";
    if (c == '\0') return "value contains a zero byte";
  }
  size_t min = 0, max = kIniMaxPlainValue;
  if (key == kIniKeyLogin) max = kMaxLoginUser;
  if (key == kIniKeyPassword) max = kMaxLoginPassword;
  if (key == kIniKeyDbSystem) max = kMaxDbSystemName;
  if (key == kIniKeyNet8) {
    min = kMinNet8Alias;
    max = kMaxNet8Alias;
  }
  // Per-key limits are capped by the general one. For LOGIN, 199 becomes 96, so a 120-character
  // login is refused with "0 to 96".
  if (max > kIniMaxPlainValue) max = kIniMaxPlainValue;
  if (plain.size() < min || plain.size() > max) {
    return Format("value of %.*s must have %zu to %zu characters, not %zu",
                  static_cast<int>(key.size()), key.data(), min, max, plain.size());
  }
  return {};
}

std::string FormatIniRecord(int32_t number, std::string_view group, std::string_view key,
                            std::string_view plain, std::string& record) {
  // Cleared first, so every early return leaves the record empty.
  record.clear();
  if (number < kIniMinNumber) return Format("record number %d is not positive", number);
  std::string error = CheckIniGroup(group);
  if (error.empty()) error = CheckIniKey(key);
  if (error.empty()) error = CheckIniValue(key, plain);
  if (!error.empty()) return error;
  std::string value = EncryptValue(plain, settings::kConfigKey);
  std::string valueLine =
      Format("%d", number) + kIniSeparator + std::string(key) + kIniSeparator + value;
  // Lengths are only known after enciphering. A number, a key near its 200-character limit and a
  // full value together can still pass 398.
  if (value.size() > kIniMaxEncipheredValue || valueLine.size() > kIniMaxValueLine) {
    return Format("value line is longer than %zu characters", kIniMaxValueLine);
  }
  record = IniHeaderLine(group) + kIniLineEnd + valueLine + kIniLineEnd;
  return {};
}

}  // namespace kestrov
