/*
 * Serves one command connection of a simulated terminal. Run sends the greeting, then reads lines
 * until the peer goes away, the idle time runs out or a reply forces closing. Handle runs each
 * line through the fault options in ApplyFault and only then through Execute; the reply may be
 * padded and is sent in timed pieces. Until USER and PASS succeed, every other command is refused.
 * A download spans three steps: DownloadBegin parses the announcement and opens a part file,
 * ReceiveFile reads the raw bytes, and the matching END line lets DownloadEnd check CRC and digest
 * and rename the file into the store.
 */
#include "session.h"

#include <build_settings.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <span>
#include <system_error>
#include <thread>

#include "base/crc16.h"
#include "base/text.h"
#include "md5_worker.h"
#include "package_list.h"
#include "base/md5.h"

namespace kestrov::termsim {

namespace fs = std::filesystem;

namespace {

// USER accepts this fixed name as well as time credentials, and Pass checks it against its own
// fixed password.
constexpr char kSupervisorUser[] = "Supervisor";
constexpr char kSupervisorPassword[] = "h2k9w4p7x3mzqa";
// Files being received carry this suffix until their END line is accepted, so that a broken
// transfer never leaves a file that looks complete.
constexpr char kPartSuffix[] = ".termsim-part";
// An endless activity reply still ends after this many pieces, so a peer that neither reads
// nor writes cannot keep the simulator busy for ever.
constexpr size_t kMaxActivityPieces = 100;

// Names are compared in lower case everywhere: remembered names, module names, store files and the
// name that seeds the digest.
std::string Lower(std::string_view text) {
  std::string s(text);
  ToLowerInPlace(s);
  return s;
}

std::string Upper(std::string_view text) {
  std::string s(text);
  ToUpperInPlace(s);
  return s;
}

// A zero or negative delay means no pause, so the delay options have no effect at zero.
void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// An empty string is not a number here, so an empty length or size field is rejected.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The file name an announcement carries, without any directory part; empty when it cannot
// name a file in the store.
std::string BareName(std::string_view name) {
  // The last '/' or '\' cuts off any directory, so "dir\a.zip" gives "a.zip" while "dir/" gives an
  // empty name and is refused. Names ending in the part suffix are refused so that an announcement
  // cannot collide with a file still being received.
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (name.empty() || name == "." || name == ".." || EndsWith(name, kPartSuffix)) return {};
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return {};
  }
  return std::string(name);
}

// A size as "%d" writes it: digits, no sign, no leading zero.
bool ParseSize(std::string_view text, uint64_t& size) {
  // At most 18 digits keeps size * 10 + 9 inside uint64_t. "0" is accepted, while "007" and "+7"
  // are not.
  if (!AllDigits(text) || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return false;
  size = 0;
  for (char c : text) size = size * 10 + static_cast<uint64_t>(c - '0');
  return true;
}

// Makes the first piece exactly `total` bytes long, line end included: the code stays in front,
// the rest is filled with digits that count the position, so a reader can see where a cut fell.
void PadFirstPiece(std::vector<std::string>& pieces, size_t total) {
  // For example, "200 OK\r\n" padded to a total of 12 bytes gives "200 OK6789\r\n": each added
  // digit is its own position modulo 10. A total shorter than the line cuts the code itself.
  std::string& piece = pieces.front();
  if (EndsWith(piece, "\r\n")) piece.resize(piece.size() - 2);
  size_t body = total - 2;
  while (piece.size() < body) piece += static_cast<char>('0' + piece.size() % 10);
  piece.resize(body);
  piece += "\r\n";
}

// A rule for the command with its first argument, such as "DOWNLOADPRF END", wins over a rule for
// the bare word.
template <typename Container>
const typename Container::mapped_type* FindRule(const Container& rules, const std::string& key,
                                                const std::string& fullKey) {
  auto it = rules.find(fullKey);
  if (it == rules.end()) it = rules.find(key);
  return it == rules.end() ? nullptr : &it->second;
}

}  // namespace

// Reads DDMMYYYYhhmmss as local time; tm_isdst = -1 lets mktime decide whether daylight saving
// applies. Years before 1970 are refused. A day such as 32 passes the range test but is caught by
// the comparison with the normalised result below.
bool ParseTerminalTime(std::string_view digits, std::time_t& time) {
  if (digits.size() != 14 || !AllDigits(digits)) return false;
  auto field = [&](size_t pos, size_t len) {
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) v = v * 10 + (digits[i] - '0');
    return v;
  };
  std::tm tm{};
  tm.tm_mday = field(0, 2);
  tm.tm_mon = field(2, 2) - 1;
  tm.tm_year = field(4, 4) - 1900;
  tm.tm_hour = field(8, 2);
  tm.tm_min = field(10, 2);
  tm.tm_sec = field(12, 2);
  tm.tm_isdst = -1;
  if (tm.tm_mday < 1 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_year < 70 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 59) {
    return false;
  }
  std::tm normalised = tm;
  std::time_t t = std::mktime(&normalised);
  // mktime carries 31 February into March; the terminal's clock would refuse such a date.
  if (t == static_cast<std::time_t>(-1) || normalised.tm_mday != tm.tm_mday ||
      normalised.tm_mon != tm.tm_mon || normalised.tm_year != tm.tm_year) {
    return false;
  }
  time = t;
  return true;
}

// Inverse of ParseTerminalTime: writes the same DDMMYYYYhhmmss layout in local time.
std::string FormatTerminalTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  return Format("%02d%02d%04d%02d%02d%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec);
}

// One announced download, alive from a successful BEGIN until its END line is accepted or the
// transfer is abandoned. Destroying it closes the part file and deletes it unless committed, so
// resetting transfer_ is all the cleanup a caller needs.
struct Session::Transfer {
  std::string word;    // DOWNLOADPGM, DOWNLOADEXC or DOWNLOADPRF
  std::string name;    // bare file name as announced
  std::string digest;  // as announced after "/C:"
  uint64_t size = 0;
  std::string partPath;  // empty when the bytes are not kept
  int fd = -1;
  bool writeFailed = false;
  bool committed = false;
  uint16_t crc = 0;
  Md5Context md5{};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (fd >= 0) ::close(fd);
    if (!committed && !partPath.empty()) ::unlink(partPath.c_str());
  }

  // The CRC and the store; the digest is the Md5Worker's.
  void Absorb(const char* data, size_t length) {
    // The CRC covers every byte, including those after a write failure. The failure is only
    // remembered here and is reported as 550 at the END line.
    crc = Crc16Block(data, length, crc);
    while (fd >= 0 && !writeFailed && length > 0) {
      ssize_t n = ::write(fd, data, length);
      // A write interrupted by a signal is retried; a partial write moves the data pointer on and
      // writes the rest.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        writeFailed = true;
        break;
      }
      data += n;
      length -= static_cast<size_t>(n);
    }
  }
};

// The session keeps references only, so the connection, options, state and log must outlive it.
Session::Session(Connection& connection, const Options& options, TerminalState& state, Log& log)
    : connection_(connection), options_(options), state_(state), log_(log) {}

Session::~Session() = default;

// Every one-line reply is a single piece ended by CR LF.
Session::Reply Session::Line(std::string text) {
  Reply reply;
  reply.pieces.push_back(std::move(text) + "\r\n");
  return reply;
}

void Session::Run() {
  const std::string greetingKey = kGreetingKey;
  // The greeting can be faulted like any command, under its own key, which takes no argument.
  if (!ApplyFault(greetingKey, "")) {
    Reply greeting = Line(options_.greetingCode + " Terminal ready");
    if (const size_t* total = FindRule(options_.longReplyOn, greetingKey, greetingKey)) {
      PadFirstPiece(greeting.pieces, *total);
    }
    Send(greeting);
  }
  // A zero or negative idle time becomes -1, which the reading call is given as its wait, so the
  // session then waits without a limit.
  const int timeoutMs = options_.idleTimeoutSeconds > 0 ? options_.idleTimeoutSeconds * 1000 : -1;
  std::string raw;
  while (!closing_) {
    Connection::Read r = connection_.ReadLine(raw, timeoutMs);
    if (r == Connection::Read::kData) {
      Handle(raw);
      continue;
    }
    switch (r) {
      case Connection::Read::kClosed:
        if (!raw.empty()) LogLine("<- unfinished line: " + Printable(raw));
        LogLine("peer closed the connection");
        break;
      case Connection::Read::kTimeout:
        LogLine("idle time-out, closing");
        break;
      case Connection::Read::kTooLong:
        LogLine("command line too long, closing");
        // Only an overlong line gets a reply before closing; the other endings are just logged.
        SendPiece("500 Line too long\r\n");
        break;
      default:
        LogLine(Format("receive error %d, closing", errno));
        break;
    }
    break;
  }
  // Deleting an unfinished transfer here removes its part file, so a dropped connection leaves
  // nothing that looks received.
  if (transfer_) AbandonTransfer("connection ended");
  LogLine("connection closed");
}

void Session::Handle(std::string_view line) {
  // Only LF is required; a missing CR is accepted but noted in the log. For example, "DOWNLOADPGM
  // END 1a2b" gives word "DOWNLOADPGM", args " END 1a2b" with its leading blank, and second "END".
  const bool crlf = EndsWith(line, "\r\n");
  if (EndsWith(line, "\n")) line.remove_suffix(1);
  if (EndsWith(line, "\r")) line.remove_suffix(1);
  LogLine("<- " + Printable(line) + (crlf ? "" : "   (not ended by CR LF)"));

  const size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  const std::string_view args = blank == std::string_view::npos ? "" : line.substr(blank);
  std::string_view second = args.empty() ? "" : args.substr(1);
  second = second.substr(0, second.find(' '));

  // After the file bytes only the matching END line may follow; anything else ends the transfer.
  // An END line preceded by other bytes means the client sent more than it announced.
  bool abandoned = false;
  bool excess = false;
  if (transfer_ && !(word == transfer_->word && second == "END")) {
    // File bytes are read by count, so if the client sent three more bytes than announced, the
    // line reads like "xyzDOWNLOADPGM END 1a2b". The word does not match, but the line contains
    // "DOWNLOADPGM END ", so the reply is 552 rather than 502.
    excess = line.find(transfer_->word + " END ") != std::string_view::npos;
    AbandonTransfer(excess ? "data beyond the announced size" : "END line expected");
    abandoned = true;
  }

  const std::string key = Upper(word);
  // Faults are checked after any abandon and before execution, so a faulted line is never carried
  // out. Their keys are upper-cased, while Execute matches words exactly as sent.
  if (ApplyFault(key, second)) return;

  Reply reply;
  if (abandoned) {
    reply = Line(excess ? "552 Data beyond the announced size" : "502 Transfer not ended");
  } else {
    reply = Execute(word, args);
  }
  const std::string fullKey = second.empty() ? key : key + " " + Upper(second);
  if (const size_t* total = FindRule(options_.longReplyOn, key, fullKey)) {
    PadFirstPiece(reply.pieces, *total);
  }
  Send(reply);
  // DownloadBegin only sets this flag. The raw bytes are read after its 200 reply has gone out,
  // and not at all if sending it failed.
  if (startTransfer_) {
    startTransfer_ = false;
    if (!closing_) ReceiveFile();
  }
}

bool Session::ApplyFault(const std::string& key, std::string_view second) {
  // A fault connection of zero applies the faults to every connection; otherwise only that
  // connection number is faulted.
  if (options_.faultConnection > 0 && connection_.Number() != options_.faultConnection) {
    return false;
  }
  const std::string fullKey = second.empty() ? key : key + " " + Upper(second);
  auto has = [&](const std::set<std::string>& keys) {
    return keys.count(fullKey) > 0 || keys.count(key) > 0;
  };
  // When a command matches several fault lists, closing wins over silence, silence over the empty
  // reply, and the empty reply over an injected one.
  if (has(options_.closeOn)) {
    LogLine("closing instead of answering " + fullKey);
    closing_ = true;
  } else if (has(options_.silentOn)) {
    LogLine("not answering " + fullKey);
  } else if (has(options_.emptyReplyOn)) {
    Reply reply;
    // The explicit length 5 keeps the three NUL bytes; built from the literal alone, the string
    // would stop at the first NUL.
    reply.pieces.emplace_back("\0\0\0\r\n", 5);
    Send(reply);
  } else if (const std::string* injected = FindRule(options_.injectedReplies, key, fullKey)) {
    Send(Line(*injected));
  } else {
    return false;
  }
  // The faulted command is not carried out, so a transfer waiting for its END line is over.
  if (transfer_) AbandonTransfer("fault option");
  return true;
}

void Session::Send(const Reply& reply) {
  // delayMs comes once, before the first piece; pieceDelayMs comes between pieces. Sending stops
  // as soon as a send failure sets closing_.
  SleepMs(options_.delayMs);
  for (size_t i = 0; i < reply.pieces.size() && !closing_; ++i) {
    if (i > 0) SleepMs(options_.pieceDelayMs);
    SendPiece(reply.pieces[i]);
  }
  if (!reply.endless) return;
  const std::string extra = options_.activityText + "\r\n";
  // The count starts at the pieces already sent, so a three-piece reply gets at most 97 activity
  // lines. It stops early once the connection reports the peer active.
  for (size_t sent = reply.pieces.size(); sent < kMaxActivityPieces && !closing_; ++sent) {
    if (connection_.PeerActive(options_.pieceDelayMs)) break;
    SendPiece(extra);
  }
}

void Session::SendPiece(std::string_view piece) {
  LogLine("-> " + Printable(piece));
  // The piece is logged whole but sent in splitPieces parts, never more parts than bytes and never
  // fewer than one. A 10-byte piece in 3 parts goes out as 3, 3 and 4 bytes, at offsets 0, 3 and
  // 6.
  const size_t parts = std::max<size_t>(1, std::min<size_t>(options_.splitPieces, piece.size()));
  for (size_t k = 0; k < parts; ++k) {
    if (k > 0) SleepMs(options_.pieceDelayMs);
    size_t begin = k * piece.size() / parts;
    size_t end = (k + 1) * piece.size() / parts;
    if (!connection_.Send(piece.substr(begin, end - begin))) {
      LogLine("send failed, closing");
      closing_ = true;
      return;
    }
  }
}

Session::Reply Session::Execute(std::string_view word, std::string_view args) {
  // Only USER and PASS work before login; everything else gets 530.
  if (word == "USER") return User(args);
  if (word == "PASS") return Pass(args);
  if (!loggedIn_) return Line("530 Not logged in");
  if (word == "QRYACTIVE") return QueryActivity(args);
  if (word == "GETTIME") return GetTime(args);
  if (word == "SETTIME" || word == "UPDSYSDB" || word == "DELETEPRF" || word == "TIMECTRL") {
    return CheckedFrame(word, args);
  }
  if (word == "QRYEXC") return QueryModule(args);
  if (word == "DOWNLOADPGM" || word == "DOWNLOADEXC" || word == "DOWNLOADPRF") {
    if (args.substr(0, 6) == " BEGIN") return DownloadBegin(word, args);
    if (args.substr(0, 4) == " END") {
      // Handle has already abandoned a pending transfer for any line that is not its matching END.
      // So with a transfer pending, only that END line gets here.
      if (!transfer_) return Line("502 No transfer in progress");
      return DownloadEnd(args);
    }
    return Line("501 BEGIN or END expected");
  }
  return Line("500 Unknown command");
}

bool Session::ValidTimeCredential(std::string_view text) const {
  const std::string_view prefix = settings::kTimeCredentialPrefix;
  // The credential is the build's prefix followed by 14 digits of DDMMYYYYhhmmss. It is compared
  // with the host clock, not with the terminal clock offset. With a window of 300 s, a stamp 4
  // minutes off passes and one 6 minutes off does not.
  if (text.size() != prefix.size() + 14 || text.substr(0, prefix.size()) != prefix) return false;
  std::time_t t = 0;
  if (!ParseTerminalTime(text.substr(prefix.size()), t)) return false;
  return std::fabs(std::difftime(t, std::time(nullptr))) <= options_.credentialWindowSeconds;
}

Session::Reply Session::User(std::string_view args) {
  // Every USER logs out first, so a refused USER leaves the connection logged out.
  loggedIn_ = false;
  pendingUser_.reset();
  if (args.size() < 2 || args[0] != ' ') return Line("501 User name missing");
  const std::string_view name = args.substr(1);
  if (name == kSupervisorUser || ValidTimeCredential(name)) {
    pendingUser_ = std::string(name);
    return Line("331 Password required");
  }
  return Line("530 Unknown user");
}

Session::Reply Session::Pass(std::string_view args) {
  // Drops the blank after PASS. PASS without a pending user always fails.
  const std::string_view password = args.empty() ? args : args.substr(1);
  bool ok = false;
  if (pendingUser_ && *pendingUser_ == kSupervisorUser) {
    ok = password == kSupervisorPassword;
  } else if (pendingUser_) {
    // The time credential is its own password; it is checked against the clock again, since
    // time has passed since USER.
    ok = password == *pendingUser_ && ValidTimeCredential(password);
  }
  // The pending user is used once, so a retry needs a new USER.
  pendingUser_.reset();
  if (!ok) return Line("530 Login incorrect");
  loggedIn_ = true;
  return Line("230 User logged in");
}

Session::Reply Session::QueryActivity(std::string_view args) {
  // Only no argument or exactly " Typ=1" is accepted.
  if (!args.empty() && args != " Typ=1") return Line("501 Unknown qualifier");
  const std::string& text = options_.activityText;
  Reply reply;
  if (options_.activityPieces > 0) {
    const size_t count = static_cast<size_t>(options_.activityPieces);
    // The text is cut at i * size / count. For example, "abcdef" in 2 pieces gives "120 abc\r\n"
    // and "def\r\n"; only the first piece carries the code.
    for (size_t i = 0; i < count; ++i) {
      size_t begin = i * text.size() / count;
      size_t end = (i + 1) * text.size() / count;
      reply.pieces.push_back((i == 0 ? "120 " : "") + text.substr(begin, end - begin) + "\r\n");
    }
  } else {
    // One piece per line, each keeping its own line end.
    size_t begin = 0;
    do {
      const size_t lf = text.find('\n', begin);
      const size_t end = lf == std::string::npos ? text.size() : lf + 1;
      // For example, "a\nb" gives "120 a\n" and "b", and the last piece then gets CR LF added
      // below.
      reply.pieces.push_back((begin == 0 ? "120 " : "") + text.substr(begin, end - begin));
      begin = end;
    } while (begin < text.size());
    if (!EndsWith(reply.pieces.back(), "\n")) reply.pieces.back() += "\r\n";
  }
  if (options_.activityEnd) {
    // The final "200 END" rides in the last piece, so both are sent in the same write.
    reply.pieces.back() += "200 END\r\n";
  } else {
    reply.endless = true;
  }
  return reply;
}

Session::Reply Session::GetTime(std::string_view args) {
  if (!args.empty()) return Line("501 GETTIME takes no argument");
  if (options_.gettimeReply) return Line(*options_.gettimeReply);
  // The offset comes from TerminalState, so a SETTIME on one connection shows in GETTIME on later
  // ones.
  const std::time_t terminalNow =
      std::time(nullptr) + static_cast<std::time_t>(state_.clockOffsetSeconds);
  // "200 TIME ST=" is 12 characters, so the status lands at offset 12 and the time at 14.
  return Line(std::string("200 TIME ST=") + options_.radioStatus + " " +
              FormatTerminalTime(terminalNow));
}

Session::Reply Session::CheckedFrame(std::string_view word, std::string_view args) {
  // " <crc> <length> <data>"; the data may hold blanks and may be empty.
  if (args.empty() || args[0] != ' ') return Line("501 Checked data frame expected");
  std::string_view rest = args.substr(1);
  const size_t b1 = rest.find(' ');
  if (b1 == std::string_view::npos) return Line("501 Checked data frame expected");
  const std::string_view crc = rest.substr(0, b1);
  rest = rest.substr(b1 + 1);
  const size_t b2 = rest.find(' ');
  if (b2 == std::string_view::npos) return Line("501 Checked data frame expected");
  const std::string_view length = rest.substr(0, b2);
  const std::string_view data = rest.substr(b2 + 1);
  if (crc.empty() || !AllDigits(length)) return Line("501 Checked data frame expected");
  // The length must be written exactly as to_string writes it: for 5 data bytes "5" passes and
  // "05" gets 553.
  if (length != std::to_string(data.size())) {
    return Line(Format("553 Length mismatch: %zu data bytes", data.size()));
  }
  // The CRC is compared as text with the form Crc16Text produces.
  if (crc != Crc16Text(data)) return Line("554 CRC error");

  if (word == "SETTIME") {
    std::time_t t = 0;
    // The data is "--" followed by DDMMYYYYhhmmss. Setting a time one hour ahead of the host clock
    // stores an offset of 3600 seconds.
    if (data.size() != 16 || data.substr(0, 2) != "--" || !ParseTerminalTime(data.substr(2), t)) {
      return Line("556 Invalid date/time");
    }
    state_.clockOffsetSeconds = static_cast<long long>(t - std::time(nullptr));
    LogLine(Format("   terminal clock set, offset %lld s", state_.clockOffsetSeconds));
    return Line("200 Time set");
  }
  if (word == "UPDSYSDB") {
    state_.sysdbEntries.emplace_back(data);
    // The file is opened for this one entry and closed again when the temporary AppendFile ends.
    if (!options_.sysdbFile.empty()) AppendFile(options_.sysdbFile).Write(std::string(data) + "\n");
    return Line("200 Entry stored");
  }
  if (word == "DELETEPRF") {
    // Type=<kind> "<name>"
    if (data.substr(0, 5) != "Type=") return Line("501 Type=n \"name\" expected");
    // The kind after "Type=" is only required to be followed by a blank; its value is not checked.
    const size_t blank = data.find(' ', 5);
    if (blank == std::string_view::npos) return Line("501 Type=n \"name\" expected");
    const std::string_view quoted = data.substr(blank + 1);
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
      return Line("501 Type=n \"name\" expected");
    }
    const std::string name = BareName(quoted.substr(1, quoted.size() - 2));
    if (name.empty()) return Line("501 Type=n \"name\" expected");
    if (RemoveStored(name)) return Line("200 Package deleted");
    // Deleting a package that is not there still succeeds, with its own wording.
    return Line("200 Package not present");
  }
  // Only TIMECTRL gets here. The state keeps only the latest data, while the file gets one line
  // per accepted frame.
  state_.timeControl = std::string(data);
  if (Storing()) {
    std::error_code ec;
    // The time-control file lives in its own folder under the store, which may not exist yet.
    fs::create_directories(fs::path(TimeControlFile(options_.storeDir)).parent_path(), ec);
    AppendFile(TimeControlFile(options_.storeDir)).Write(std::string(data) + "\n");
  }
  return Line("200 Time control stored");
}

Session::Reply Session::QueryModule(std::string_view args) {
  if (args.substr(0, 5) != " TYP=") return Line("501 TYP=n name expected");
  const std::string_view rest = args.substr(5);
  const size_t blank = rest.find(' ');
  // blank == 0 means "TYP=" with an empty type.
  if (blank == 0 || blank == std::string_view::npos) return Line("501 TYP=n name expected");
  const std::string name = BareName(rest.substr(blank + 1));
  if (name.empty()) return Line("501 TYP=n name expected");
  // A module counts as present when it was received, stored or listed in the options, all compared
  // in lower case.
  const bool present = IsStored(name) || options_.modules.count(Lower(name)) > 0;
  return present ? Line("200 Module present") : Line("551 Module not present");
}

Session::Reply Session::DownloadBegin(std::string_view word, std::string_view args) {
  // <word> BEGIN [TYP=<t> ]"<name>" <size> /C:<digest>; only the program download has no TYP.
  const Reply malformed = Line("501 Malformed BEGIN command");
  if (args.substr(0, 7) != " BEGIN ") return malformed;
  std::string_view rest = args.substr(7);
  if (word != "DOWNLOADPGM") {
    if (rest.substr(0, 4) != "TYP=") return malformed;
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos || blank == 4) return malformed;
    rest = rest.substr(blank + 1);
  }
  if (rest.empty() || rest[0] != '"') return malformed;
  const size_t close = rest.find('"', 1);
  if (close == std::string_view::npos) return malformed;
  // The name is checked only after the whole line has parsed, so an unusable name gets the same
  // 501 as bad syntax.
  const std::string name = BareName(rest.substr(1, close - 1));
  rest = rest.substr(close + 1);
  if (rest.substr(0, 1) != " ") return malformed;
  rest = rest.substr(1);
  const size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return malformed;
  const std::string_view sizeText = rest.substr(0, blank);
  rest = rest.substr(blank + 1);
  // Everything after "/C:" is the digest; a further blank makes the line malformed.
  if (rest.substr(0, 3) != "/C:" || rest.find(' ') != std::string_view::npos || name.empty()) {
    return malformed;
  }
  auto transfer = std::make_unique<Transfer>();
  // A size that is not plain digits gets 552, not 501.
  if (!ParseSize(sizeText, transfer->size)) {
    return Line("552 Invalid size " + std::string(sizeText));
  }
  transfer->word = std::string(word);
  transfer->name = name;
  transfer->digest = std::string(rest.substr(3));
  if (Storing()) {
    transfer->partPath = (fs::path(options_.storeDir) / (name + kPartSuffix)).string();
    // O_TRUNC reuses any part file left under the same name.
    transfer->fd =
        ::open(transfer->partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (transfer->fd < 0) {
      LogLine(Format("   cannot create %s: errno %d", transfer->partPath.c_str(), errno));
      // Clearing the path stops the Transfer destructor from unlinking a file this call did not
      // create.
      transfer->partPath.clear();
      return Line("550 Cannot store file");
    }
  }
  Md5Init(transfer->md5);
  const std::string lowerName = Lower(name);
  // The digest starts with the lower-cased name, so it covers the name and then the file bytes
  // that the worker adds.
  Md5Update(transfer->md5, lowerName.data(), lowerName.size());
  const unsigned long long size = transfer->size;
  transfer_ = std::move(transfer);
  startTransfer_ = true;
  return Line(Format("200 Ready for %llu bytes", size));
}

void Session::ReceiveFile() {
  Transfer& t = *transfer_;
  // The received bytes land in the digest worker's memory; the CRC and the store take them
  // from there.
  class Sink final : public Connection::RawSink {
   public:
    Sink(Transfer& transfer, Md5Worker& md5) : transfer_(transfer), md5_(md5) {}
    // The bytes are read straight into the digest worker's buffer. Filled passes that same span to
    // Absorb for the CRC and the store before handing it back to the worker.
    std::span<char> Space() override { return space_ = md5_.Space(); }
    void Filled(size_t length) override {
      transfer_.Absorb(space_.data(), length);
      md5_.Filled(length);
    }

   private:
    Transfer& transfer_;
    Md5Worker& md5_;
    std::span<char> space_;
  };
  Connection::Read ended = Connection::Read::kData;
  const auto started = std::chrono::steady_clock::now();
  uint64_t got = 0;
  {
    Md5Worker md5(t.md5);
    Sink sink(t, md5);
    got = connection_.ReadRaw(t.size, options_.transferTimeoutMs, sink, ended);
  }  // the digest is complete once the worker has finished
  // The capture records a placeholder line with the byte count, not the file bytes.
  connection_.Capture(Format("<%llu raw bytes>\r\n", static_cast<unsigned long long>(got)));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  LogLine(Format("   %s \"%s\": %llu of %llu bytes received in %.3f s", t.word.c_str(),
                 t.name.c_str(), static_cast<unsigned long long>(got),
                 static_cast<unsigned long long>(t.size), took.count()));
  // When every byte came, the transfer stays open until its END line.
  if (got == t.size) return;
  if (ended == Connection::Read::kTimeout) {
    // The reply is formatted before AbandonTransfer, because that call destroys the Transfer that
    // t refers to.
    const Reply incomplete =
        Line(Format("552 Transfer incomplete: %llu of %llu bytes",
                    static_cast<unsigned long long>(got), static_cast<unsigned long long>(t.size)));
    AbandonTransfer("no more bytes");
    Send(incomplete);
  } else {
    AbandonTransfer("connection lost");
    closing_ = true;
  }
}

Session::Reply Session::DownloadEnd(std::string_view args) {
  Transfer& t = *transfer_;
  std::string_view crc = args.substr(4);  // after " END"
  // Exactly one token must follow " END".
  if (crc.size() < 2 || crc[0] != ' ' || crc.find(' ', 1) != std::string_view::npos) {
    AbandonTransfer("malformed END line");
    return Line("501 Malformed END command");
  }
  crc = crc.substr(1);
  uint8_t bytes[16];
  Md5Final(bytes, t.md5);
  std::string digest;
  DigestToHex(bytes, sizeof bytes, digest);
  ToUpperInPlace(digest);
  // "%x" gives lower-case hex without leading zeros, so the client must send a CRC such as "1a2b",
  // not "1A2B" or "01a2b". The digest, by contrast, is compared in upper case.
  const std::string computedCrc = Format("%x", static_cast<unsigned>(t.crc));
  LogLine(Format("   CRC %s (computed %s), digest %s (computed %s)", std::string(crc).c_str(),
                 computedCrc.c_str(), t.digest.c_str(), digest.c_str()));

  // The checks run in order: CRC first, then digest, then a write failure. Only the first failure
  // is reported.
  const char* failure = nullptr;
  if (crc != computedCrc) {
    failure = "554 CRC error";
  } else if (t.digest != digest) {
    failure = "555 Digest mismatch";
  } else if (t.writeFailed) {
    failure = "550 Cannot store file";
  }
  if (!failure) {
    bool stored = true;
    if (t.fd >= 0) {
      // A failing close counts as a failure to store.
      stored = ::close(t.fd) == 0;
      t.fd = -1;
    }
    if (stored && Storing()) {
      // RemoveStored skips part files, so the file about to be renamed survives this step.
      RemoveStored(t.name);  // an older copy whose name differs only in case
      std::error_code ec;
      fs::rename(t.partPath, fs::path(options_.storeDir) / t.name, ec);
      stored = !ec;
    }
    if (stored) {
      t.committed = true;
      // Without a store, the name is remembered in memory so that QRYEXC still finds it.
      if (!Storing()) state_.receivedNames.insert(Lower(t.name));
      LogLine("   transfer of \"" + t.name + "\" complete");
      std::vector<PackageMember> members;
      std::string notPackage;
      if (Storing() && t.word == "DOWNLOADPRF" &&
          ListPackage((fs::path(options_.storeDir) / t.name).string(), members, notPackage)) {
        for (const PackageMember& m : members) {
          LogLine(Format("   package member %s, %llu bytes", m.name.c_str(),
                         static_cast<unsigned long long>(m.size)));
        }
      }
      transfer_.reset();
      return Line("250 Transfer complete");
    }
    failure = "550 Cannot store file";
  }
  // Skipping four characters drops the code and its blank: "554 CRC error" is logged as "CRC
  // error".
  AbandonTransfer(failure + 4);
  return Line(failure);
}

// Resetting transfer_ runs the Transfer destructor, which closes and deletes an uncommitted part
// file. Every caller checks first that a transfer exists.
void Session::AbandonTransfer(std::string_view reason) {
  LogLine("   transfer of \"" + transfer_->name + "\" abandoned: " + std::string(reason));
  transfer_.reset();
}

bool Session::IsStored(std::string_view name) const {
  const std::string wanted = Lower(name);
  // Names held in memory are checked before the store: names received without a store and the
  // default board package.
  if (state_.receivedNames.count(wanted) > 0) return true;
  if (options_.storeDir.empty()) return false;
  std::error_code ec;
  // A directory error ends the scan, and the name then counts as absent. Part files and anything
  // that is not a regular file never match.
  for (fs::directory_iterator it(options_.storeDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!EndsWith(file, kPartSuffix) && Lower(file) == wanted && it->is_regular_file(ec)) {
      return true;
    }
  }
  return false;
}

bool Session::RemoveStored(std::string_view name) {
  const std::string wanted = Lower(name);
  bool removed = state_.receivedNames.erase(wanted) > 0;
  if (options_.storeDir.empty()) return removed;
  std::vector<fs::path> matches;
  std::error_code ec;
  // Matches are collected first and removed afterwards, so the directory is not changed while it
  // is being iterated.
  for (fs::directory_iterator it(options_.storeDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!EndsWith(file, kPartSuffix) && Lower(file) == wanted) matches.push_back(it->path());
  }
  // Every case variant is removed, such as both "A.ZIP" and "a.zip". The result is true if
  // anything was removed from memory or from disk.
  for (const fs::path& path : matches) removed = fs::remove(path, ec) || removed;
  return removed;
}

}  // namespace kestrov::termsim
