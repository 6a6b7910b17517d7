// kestrov-ini: writes and checks records of the installation's configuration file, enciphered
// with the configuration key this build was made with. See README.md next to this file.
#include <build_settings.h>
#include <version.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/cipher.h"
#include "config/ini_file.h"
#include "config/ini_writer.h"
#include "base/text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace kestrov;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;  // bad arguments or a value outside the format
constexpr int kExitFile = 2;   // the file could not be written

constexpr char kUsage[] =
    "usage:\n"
    "  kestrov-ini encrypt VALUE|-\n"
    "  kestrov-ini decrypt TEXT|-\n"
    "  kestrov-ini record NUMBER KEY VALUE|- [GROUP]\n"
    "  kestrov-ini write [--force] [--group GROUP] FILE KEY=VALUE|KEY=- ...\n"
    "  kestrov-ini get FILE KEY\n"
    "A value of \"-\" is read as one line from standard input.\n";
constexpr char kMore[] =
    "  kestrov-ini --version | --help\n"
    "More: man kestrov-ini, tools/kestrov_ini/README.md\n";

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "kestrov-ini: %s\n", message.c_str());
  return code;
}

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

void Out(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

// "-" stands for one line of standard input, so that a password need not appear in the process
// list. False when standard input holds no line.
bool ResolveValue(std::string_view argument, std::string& value) {
  if (argument != "-") {
    value.assign(argument);
    return true;
  }
  if (!std::getline(std::cin, value)) return false;
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return true;
}

bool ParseNumber(std::string_view text, int32_t& number) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  long long value = std::stoll(std::string(text));
  if (value < kIniMinNumber || value > INT32_MAX) return false;
  number = static_cast<int32_t>(value);
  return true;
}

int Encrypt(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return Usage();
  std::string plain;
  if (!ResolveValue(args[0], plain)) return Fail(kExitUsage, "no value on standard input");
  std::string error = CheckIniValue("", plain);
  if (!error.empty()) {
    SecureWipe(plain);
    return Fail(kExitUsage, error);
  }
  Out(EncryptValue(plain, settings::kConfigKey) + "\n");
  SecureWipe(plain);
  return kExitOk;
}

int Decrypt(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return Usage();
  std::string text;
  if (!ResolveValue(args[0], text)) return Fail(kExitUsage, "no text on standard input");
  // The program would decipher anything; this check is here to catch a damaged text before it
  // surfaces as a failed login.
  bool wellFormed = !text.empty() && text.size() % kCipherBlockHexChars == 0 &&
                    text.size() <= kIniMaxEncipheredValue;
  for (char c : text) wellFormed = wellFormed && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
  if (!wellFormed) {
    return Fail(kExitUsage, Format("not an enciphered value: upper-case hexadecimal digits, 16 per "
                                   "block, at most %zu",
                                   kIniMaxEncipheredValue));
  }
  std::string plain;
  DecryptValue(text, plain, settings::kConfigKey);
  Out(std::string(plain.c_str()) + "\n");
  SecureWipe(plain);
  return kExitOk;
}

int Record(const std::vector<std::string_view>& args) {
  if (args.size() != 3 && args.size() != 4) return Usage();
  int32_t number = 0;
  if (!ParseNumber(args[0], number)) {
    return Fail(kExitUsage, "NUMBER must be a whole number from 1 to 2147483647");
  }
  std::string plain;
  if (!ResolveValue(args[2], plain)) return Fail(kExitUsage, "no value on standard input");
  std::string record;
  std::string error = FormatIniRecord(number, args.size() == 4 ? args[3] : kIniDefaultGroup,
                                      args[1], plain, record);
  SecureWipe(plain);
  if (!error.empty()) return Fail(kExitUsage, error);
  Out(record);
  return kExitOk;
}

int Write(std::vector<std::string_view> args) {
  bool force = false;
  std::string_view group = kIniDefaultGroup;
  while (!args.empty() && args[0].substr(0, 2) == "--") {
    if (args[0] == "--force") {
      force = true;
      args.erase(args.begin());
    } else if (args[0] == "--group" && args.size() > 1) {
      group = args[1];
      args.erase(args.begin(), args.begin() + 2);
    } else {
      return Usage();
    }
  }
  if (args.size() < 2) return Usage();
  std::string path(args[0]);
  std::string content;
  std::set<std::string_view> keys;
  for (size_t i = 1; i < args.size(); ++i) {
    size_t equals = args[i].find('=');
    if (equals == std::string_view::npos) return Fail(kExitUsage, "expected KEY=VALUE");
    std::string_view key = args[i].substr(0, equals);
    // The reader takes the first record of a key; a second one would never be read.
    if (!keys.insert(key).second) {
      return Fail(kExitUsage,
                  Format("key %.*s given twice", static_cast<int>(key.size()), key.data()));
    }
    std::string plain;
    if (!ResolveValue(args[i].substr(equals + 1), plain)) {
      return Fail(kExitUsage, "no value on standard input");
    }
    std::string record;
    std::string error = FormatIniRecord(static_cast<int32_t>(i), group, key, plain, record);
    SecureWipe(plain);
    if (!error.empty()) return Fail(kExitUsage, error);
    content += record;
  }
  if (!force && std::ifstream(path)) {
    return Fail(kExitUsage, path + " exists; give --force to replace it");
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) return Fail(kExitFile, "cannot write " + path);
  return kExitOk;
}

int Get(const std::vector<std::string_view>& args) {
  if (args.size() != 2) return Usage();
  // Exactly the lookup of the program's login: by key alone, no group, number 0.
  IniEntry entry = GetIniEntry("", args[1], 0, std::string(args[0]));
  if (!entry.found) return Fail(kExitUsage, "no record selected");
  Out(entry.value + "\n");
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Records are written with CR LF exactly; the console must not add a second CR.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  // Asked alone, the version and the help go to standard output and end with 0.
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    Out(VersionLine("kestrov-ini") + "\n");
    return kExitOk;
  }
#ifdef _WIN32
  const bool windowsHelp = args.size() == 1 && args[0] == "/?";
#else
  const bool windowsHelp = false;
#endif
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || windowsHelp)) {
    Out(kUsage);
    Out(kMore);
    return kExitOk;
  }
  std::string_view command = args[0];
  args.erase(args.begin());
  int code = kExitUsage;
  if (command == "encrypt") {
    code = Encrypt(args);
  } else if (command == "decrypt") {
    code = Decrypt(args);
  } else if (command == "record") {
    code = Record(args);
  } else if (command == "write") {
    code = Write(args);
  } else if (command == "get") {
    code = Get(args);
  } else {
    return Usage();
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return Fail(kExitFile, "cannot write standard output");
  }
  return code;
}
