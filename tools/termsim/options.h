// Command-line options of the terminal simulator. Every behaviour that a test may want to vary
// (replies, timing, faults) is an option, so that one binary serves every test.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestrov::termsim {

// Two lines, so that the default reply, one piece per line, never cuts a word.
inline constexpr char kDefaultActivityText[] =
    "\"Typ=5\" Exc=\"ExtPres\"\r\nProf=\"Welcome\" Status=\"aktiv\"";
// The package of the welcome board that the default activity text reports active: without
// --activity-text the terminal holds it from the start, so that what it says and what it has
// agree.
inline constexpr char kDefaultBoardPackage[] = "Welcome.prf";

// The most terminals one simulator stands for.
inline constexpr int kMaxTerminals = 65536;

// The pseudo command word that names the greeting in the fault options.
inline constexpr char kGreetingKey[] = "GREETING";

struct Options {
  std::string listenAddress = "127.0.0.1";
  bool listenAddressGiven = false;
  // Many terminals: > 0 stands for this many terminals on consecutive addresses from
  // firstAddress (see terminal_set.h); 0 is the one terminal on listenAddress.
  int terminalCount = 0;
  std::string firstAddress;
  bool down = false;  // this terminal does not listen: connections to it are refused
  int port = 5010;  // 0 lets the system choose; the chosen port is announced
  bool once = false;
  std::string readyFile;
  int idleTimeoutSeconds = 0;  // 0: a connection may stay idle for ever

  int credentialWindowSeconds = 300;

  std::string activityText = kDefaultActivityText;
  bool holdsDefaultBoard = true;  // cleared by --activity-text
  int activityPieces = 0;         // 0: one piece per line of the text
  bool activityEnd = true;
  int pieceDelayMs = 0;  // pause between activity pieces and between split pieces

  char radioStatus = '-';
  long long clockOffsetSeconds = 0;
  std::optional<std::string> gettimeReply;  // whole reply line without CR LF

  std::string storeDir;  // empty: received files are discarded
  bool discard = false;
  std::string sysdbFile;
  std::set<std::string> modules;  // lower-cased module names QRYEXC finds besides the store
  int transferTimeoutMs = 5000;

  std::string logFile;
  std::string captureFile;

  // Fault injection. Keys are upper-case command words ("PASS"), a command word with its
  // second word ("DOWNLOADPGM END"), or kGreetingKey.
  int faultConnection = 0;  // > 0: the four fault options act on this connection only
  std::map<std::string, std::string> injectedReplies;  // key -> reply line without CR LF
  std::string greetingCode = "200";
  std::set<std::string> emptyReplyOn;
  std::set<std::string> closeOn;
  std::set<std::string> silentOn;
  std::map<std::string, size_t> longReplyOn;  // key -> total reply length in bytes
  int splitPieces = 1;
  int delayMs = 0;
};

enum class ParseResult { kRun, kHelp, kError };

// Instead of serving: print what a store holds (--show-store DIR) or a package's members
// (--list-package FILE), then exit.
struct Inspection {
  std::string storeDir;
  std::string packagePath;
};

// Fills `options` from argv. On kError `error` holds a one-line reason.
ParseResult ParseOptions(int argc, char** argv, Options& options, std::string& error,
                         Inspection* inspection = nullptr);

// The usage text printed for --help and after an option error.
std::string UsageText();

// Decodes the escapes \r \n \t \0 \\ and \xHH in a text given on the command line, so that
// tests can pass line ends and arbitrary bytes. Any other backslash stays as it is.
std::string DecodeEscapes(std::string_view text);

}  // namespace kestrov::termsim
