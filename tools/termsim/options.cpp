/*
 * Parses the simulator's command line into Options and an optional Inspection, and provides the
 * escape decoding and usage text that go with it. ParseOptions walks argv once, accepting each
 * option as either --name=value or --name value, and routes it through small lambdas that check
 * flags, numbers, texts and command-word sets before storing the result. Command words used as
 * fault keys are upper-cased with UpperKey, and texts that may hold line ends or raw bytes pass
 * through DecodeEscapes. The first bad option stops parsing with a one-line reason in error.
 */
#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace kestrov::termsim {

namespace {

// Upper-cases ASCII letters only, without regard to locale, so fault keys compare equal whatever
// case the user typed; other bytes pass unchanged.
std::string UpperKey(std::string_view text) {
  std::string key(text);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// Accepts a whole base-10 number within [low, high]. errno is reset first so that an out-of-range
// strtoll result is detected, and any trailing character rejects the text. On failure, value is
// left untouched.
bool ParseLong(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

// Splits "KEY=VALUE" at the first '='; the key is upper-cased.
bool SplitRule(const std::string& text, std::string& key, std::string& value) {
  // eq == 0 rejects an empty key; the value may itself contain '=', since only the first one
  // splits. For example, "dsp=5=x" gives key "DSP" and value "5=x".
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  key = UpperKey(std::string_view(text).substr(0, eq));
  value = text.substr(eq + 1);
  return true;
}

// Returns the value of one hex digit in either case, or -1, which DecodeEscapes uses to reject a
// malformed \x sequence.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A backslash as the last character has nothing to escape and is copied as it is.
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    char e = text[i + 1];
    switch (e) {
      case 'r':
        out += '\r';
        ++i;
        break;
      case 'n':
        out += '\n';
        ++i;
        break;
      case 't':
        out += '\t';
        ++i;
        break;
      // \0 yields one NUL byte, and digits after it are not read as octal, so "\01" becomes NUL
      // followed by '1'.
      case '0':
        out += '\0';
        ++i;
        break;
      case '\\':
        out += '\\';
        ++i;
        break;
      case 'x':
        // Both hex digits must exist and be valid, so "\x7e" becomes the single byte 126, while
        // "\x7" at the end of the text stays as its three characters.
        if (i + 3 < text.size() && HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
          out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
          i += 3;
        } else {
          out += c;
        }
        break;
      // Unknown escapes keep the backslash and leave the next character to the following pass, so
      // "\q" stays "\q".
      default:
        out += c;
        break;
    }
  }
  return out;
}

// The %n and %a here are plain text describing placeholders; main prints this string with fputs or
// through "%s", never as a format.
std::string UsageText() {
  return "usage: kestrov-termsim [options]\n"
         "  --listen ADDR              address to listen on (127.0.0.1)\n"
         "  --port N                   port, 0 = any free port (5010)\n"
         "  --once                     serve one connection, then exit\n"
         "  --ready-file F             create F (holding ADDR:PORT) once listening\n"
         "  --idle-timeout SECONDS     close a connection idle this long (0 = never)\n"
         "  --credential-window SECONDS  accepted age of a time credential (300)\n"
         "  --activity-text TEXT       QRYACTIVE data (escapes decoded)\n"
         "  --activity-pieces N        QRYACTIVE reply in N even pieces (one per line)\n"
         "  --no-activity-end          never send \"200 END\"\n"
         "  --piece-delay-ms N         pause between reply pieces (0)\n"
         "  --radio-status C           radio-clock status of GETTIME ('-')\n"
         "  --clock-offset SECONDS     terminal clock minus host clock (0)\n"
         "  --gettime-reply TEXT       whole GETTIME reply line (escapes decoded)\n"
         "  --store DIR                keep received files in DIR\n"
         "  --discard                  do not keep received files\n"
         "  --sysdb-file F             append accepted UPDSYSDB data to F\n"
         "  --has-module NAME          QRYEXC finds module NAME (repeatable)\n"
         "  --show-store DIR           list a store's files, package members, time controls\n"
         "  --list-package FILE        list the members of a received package\n"
         "  --transfer-timeout-ms N    idle time that ends a file transfer as short (5000)\n"
         "  --log FILE                 append a readable log to FILE\n"
         "  --capture FILE             append the received command bytes to FILE (%n: conn.)\n"
         "  --reply CMD=CODE[TEXT]     answer CMD with CODE (repeatable)\n"
         "  --greeting-code CODE       code of the greeting (200)\n"
         "  --empty-reply-on CMD       answer CMD with \"\\0\\0\\0\\r\\n\" (repeatable)\n"
         "  --close-on CMD             close instead of answering CMD (repeatable)\n"
         "  --silent-on CMD            never answer CMD (repeatable)\n"
         "  --long-reply-on CMD=N      answer CMD with a reply of N bytes (repeatable)\n"
         "  --faults-on N              --reply, --*-on faults on connection N only (0 = all)\n"
         "  --split N                  send every reply in N pieces\n"
         "  --delay-ms N               wait N ms before every reply\n"
         "  --help                     this text\n"
         "  --version                  the version (alone)\n"
         "many terminals in one process:\n"
         "  --terminals N              N terminals on N consecutive addresses, one store each\n"
         "  --first-address A          the first of them (127.x.y.z); --port applies to all\n"
         "  --on-terminals SELECTION   the options after it apply only to the terminals named:\n"
         "                             numbers (1 = first address), ranges N-M, addresses,\n"
         "                             every:K (K, 2K, ...), separated by commas\n"
         "  --down                     the terminal does not listen (connections refused)\n"
         "  %a in --store, --log, --capture, --sysdb-file is the terminal's address;\n"
         "  a --store without %a means DIR/ADDRESS\n"
         "More: man kestrov-termsim, tools/termsim/README.md\n";
}

// Options not named on the command line keep their member defaults. An Inspection is filled only
// by --show-store and --list-package, into a local throwaway when the caller passes none.
ParseResult ParseOptions(int argc, char** argv, Options& options, std::string& error,
                         Inspection* inspection) {
  Inspection unused;
  if (inspection == nullptr) inspection = &unused;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasInlineValue = false;
    // Only arguments starting with "--" split at the first '=', so "--port=0" gives arg "--port"
    // and value "0"; an empty inline value such as "--store=" still counts as a value.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      hasInlineValue = true;
    }
    // flag rejects --name=value for options that take none, while takeValue otherwise consumes the
    // next argv entry by advancing the shared loop index.
    auto flag = [&](bool& target) {
      if (hasInlineValue) {
        error = arg + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    auto takeValue = [&]() {
      if (hasInlineValue) return true;
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    // Parses into long long and narrows to the target's own type; every range passed in fits its
    // target, so the cast keeps the value.
    auto number = [&](long long low, long long high, auto& target) {
      if (!takeValue()) return false;
      long long v = 0;
      if (!ParseLong(value, low, high, v)) {
        error = "bad number for " + arg + ": " + value;
        return false;
      }
      target = static_cast<std::remove_reference_t<decltype(target)>>(v);
      return true;
    };
    auto text = [&](std::string& target) {
      if (!takeValue()) return false;
      target = value;
      return true;
    };
    auto keySet = [&](std::set<std::string>& target) {
      if (!takeValue()) return false;
      if (value.empty()) {
        error = arg + " needs a command word";
        return false;
      }
      target.insert(UpperKey(value));
      return true;
    };

    bool ok = true;
    // Help returns as soon as it is seen, even if later arguments are bad; an earlier bad argument
    // has already returned kError.
    if (arg == "--help" || arg == "-h") {
      return ParseResult::kHelp;
    } else if (arg == "--listen") {
      ok = text(options.listenAddress);
      // Marks the address as explicitly given, apart from the default value.
      options.listenAddressGiven = true;
    } else if (arg == "--terminals") {
      ok = number(1, kMaxTerminals, options.terminalCount);
    } else if (arg == "--first-address") {
      ok = text(options.firstAddress);
    } else if (arg == "--down") {
      ok = flag(options.down);
    } else if (arg == "--port") {
      ok = number(0, 65535, options.port);
    } else if (arg == "--once") {
      ok = flag(options.once);
    } else if (arg == "--ready-file") {
      ok = text(options.readyFile);
    } else if (arg == "--idle-timeout") {
      // The bound keeps the seconds, multiplied by 1000, within int.
      ok = number(0, INT_MAX / 1000, options.idleTimeoutSeconds);
    } else if (arg == "--credential-window") {
      ok = number(0, INT_MAX, options.credentialWindowSeconds);
    } else if (arg == "--activity-text") {
      ok = text(options.activityText);
      // The raw text is decoded after it is stored. Giving any text also clears holdsDefaultBoard,
      // so the default board package is no longer taken as held.
      options.activityText = DecodeEscapes(options.activityText);
      options.holdsDefaultBoard = false;
    } else if (arg == "--activity-pieces") {
      ok = number(1, 1000, options.activityPieces);
    } else if (arg == "--no-activity-end") {
      // activityEnd is the inverse of the flag.
      bool set = false;
      ok = flag(set);
      options.activityEnd = !set;
    } else if (arg == "--piece-delay-ms") {
      ok = number(0, 600000, options.pieceDelayMs);
    } else if (arg == "--radio-status") {
      ok = takeValue();
      if (ok && value.size() != 1) {
        error = "--radio-status needs one character";
        ok = false;
      }
      // value[0] is read only after the single-character check has passed.
      if (ok) options.radioStatus = value[0];
    } else if (arg == "--clock-offset") {
      // Limited to about 100 years either way: 100 × 366 × 86400 = 3,162,240,000 seconds, which
      // fits the long long target.
      ok = number(-100LL * 366 * 86400, 100LL * 366 * 86400, options.clockOffsetSeconds);
    } else if (arg == "--gettime-reply") {
      ok = takeValue();
      if (ok) options.gettimeReply = DecodeEscapes(value);
    } else if (arg == "--store") {
      ok = text(options.storeDir);
    } else if (arg == "--discard") {
      ok = flag(options.discard);
    } else if (arg == "--sysdb-file") {
      ok = text(options.sysdbFile);
    } else if (arg == "--has-module") {
      // Module names are lower-cased (ASCII only) to match the lower-case names that the modules
      // set holds.
      std::string name;
      ok = text(name);
      for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      if (ok) options.modules.insert(name);
    } else if (arg == "--show-store") {
      ok = text(inspection->storeDir);
    } else if (arg == "--list-package") {
      ok = text(inspection->packagePath);
    } else if (arg == "--transfer-timeout-ms") {
      ok = number(1, INT_MAX, options.transferTimeoutMs);
    } else if (arg == "--log") {
      ok = text(options.logFile);
    } else if (arg == "--capture") {
      ok = text(options.captureFile);
    } else if (arg == "--reply") {
      std::string key, code;
      ok = takeValue();
      // The code needs at least three characters, checked on the text before decoding. A bare
      // three-character code gets a stock text appended, so "--reply pass=530" stores "530
      // Injected reply" under PASS, while a longer value is stored as decoded.
      if (ok && (!SplitRule(value, key, code) || code.size() < 3)) {
        error = "--reply needs CMD=CODE";
        ok = false;
      }
      if (ok) {
        code = DecodeEscapes(code);
        options.injectedReplies[key] = code.size() == 3 ? code + " Injected reply" : code;
      }
    } else if (arg == "--greeting-code") {
      // Exactly three characters are required; nothing checks that they are digits.
      ok = text(options.greetingCode);
      if (ok && options.greetingCode.size() != 3) {
        error = "--greeting-code needs three characters";
        ok = false;
      }
    } else if (arg == "--empty-reply-on") {
      // Command words join their set upper-cased, and repeats collapse into one entry.
      ok = keySet(options.emptyReplyOn);
    } else if (arg == "--close-on") {
      ok = keySet(options.closeOn);
    } else if (arg == "--silent-on") {
      ok = keySet(options.silentOn);
    } else if (arg == "--long-reply-on") {
      std::string key, count;
      long long n = 0;
      ok = takeValue();
      // N must lie in 5..100000000; for example, "--long-reply-on qryactive=40" maps QRYACTIVE to
      // 40.
      if (ok && (!SplitRule(value, key, count) || !ParseLong(count, 5, 100000000, n))) {
        error = "--long-reply-on needs CMD=N with N >= 5";
        ok = false;
      }
      if (ok) options.longReplyOn[key] = static_cast<size_t>(n);
    } else if (arg == "--faults-on") {
      // 0 leaves the fault options active on every connection.
      ok = number(0, INT_MAX, options.faultConnection);
    } else if (arg == "--split") {
      ok = number(1, 100000, options.splitPieces);
    } else if (arg == "--delay-ms") {
      ok = number(0, 600000, options.delayMs);
    } else {
      error = "unknown option: " + arg;
      ok = false;
    }
    // The first failure ends parsing; options stored before it stay in options.
    if (!ok) return ParseResult::kError;
  }
  return ParseResult::kRun;
}

}  // namespace kestrov::termsim
