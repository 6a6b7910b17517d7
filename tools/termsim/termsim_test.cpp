// Starts the simulator binary and talks to it over loopback with plain sockets, the way the
// program's own dialogue does.
#include <arpa/inet.h>
#include <build_settings.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/crc16.h"
#include "base/text.h"
#include "base/md5.h"
#include "test_support.h"

// posix_spawn below hands this environment on to the simulator.
extern char** environ;

namespace kestrov {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kAddress[] = "127.0.77.1";
constexpr int kTimeoutMs = 10000;

// The result is clamped at 0 because a negative timeout would make poll wait without limit.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The simulator as a child process on an ephemeral port; killed when the object goes.
class Simulator {
 public:
  // Port 0 and a short piece delay come before the test's own options, so a test can give its own
  // --piece-delay-ms after them.
  explicit Simulator(const std::vector<std::string>& options)
      : Simulator(WithListen(options), 1) {}

  // Stands for `count` terminals from `firstAddress`, each on an ephemeral port of its own.
  static std::unique_ptr<Simulator> Many(int count, const std::string& firstAddress,
                                         const std::vector<std::string>& options) {
    // The simulator announces one startup line per terminal, so the constructor waits for count
    // lines.
    std::vector<std::string> args = {"--terminals", std::to_string(count), "--first-address",
                                     firstAddress, "--port", "0", "--piece-delay-ms", "20"};
    args.insert(args.end(), options.begin(), options.end());
    return std::unique_ptr<Simulator>(new Simulator(args, count));
  }

  // SIGTERM and then waitpid, so the child is reaped. After WaitForExit, pid_ is -1 and nothing is
  // killed.
  ~Simulator() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  int Port() const { return PortOf(kAddress); }
  // The port a terminal listens on; 0 when it does not listen.
  int PortOf(const std::string& address) const {
    auto it = ports_.find(address);
    return it == ports_.end() ? 0 : it->second;
  }
  // Waits for the simulator to end by itself; its exit status, -1 when it did not within 10 s.
  int WaitForExit() {
    // Checks every 20 ms without blocking. A child killed by a signal also gives -1.
    for (auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
         Clock::now() < deadline;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(20000);
    }
    return -1;
  }

 private:
  static std::vector<std::string> WithListen(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--listen", kAddress, "--port", "0", "--piece-delay-ms", "20"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }

  // Starts the simulator and reads its first `lines` lines ("listening ADDR:PORT" or
  // "down ADDR:PORT", one per terminal), which tell that it accepts connections.
  Simulator(const std::vector<std::string>& options, int lines) {
    // posix_spawn, unlike posix_spawnp, does not search PATH, so the binary needs its full build
    // path.
    std::vector<std::string> args = {std::string(KESTROV_BINARY_DIR) + "/kestrov-termsim"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // With O_CLOEXEC the child keeps only the dup2 copy on fd 1. The parent closes its write end,
    // so a read sees EOF once the child is gone. When a step fails, pid_ stays -1 and ports_ stays
    // empty, so every PortOf gives 0.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      return;
    }
    std::string text;
    auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    // One shared 10 s deadline covers all startup lines. A timeout or EOF leaves only the ports
    // that were read before it.
    while (std::count(text.begin(), text.end(), '\n') < lines) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, MsLeft(deadline)) <= 0) return;
      char buffer[4096];
      ssize_t n = ::read(stdout_, buffer, sizeof buffer);
      if (n <= 0) return;
      text.append(buffer, static_cast<size_t>(n));
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      size_t colon = line.rfind(':');
      if (line.rfind("listening ", 0) == 0 && colon != std::string::npos) {
        ports_[line.substr(10, colon - 10)] = std::atoi(line.c_str() + colon + 1);
      }
    }
  }

  pid_t pid_ = -1;
  int stdout_ = -1;
  std::map<std::string, int> ports_;
};

// A blocking TCP client. The outcome of connect is only recorded, and the tests check it through
// Connected().
class Client {
 public:
  explicit Client(const Simulator& simulator) : Client(kAddress, simulator.Port()) {}
  Client(const std::string& host, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  bool Connected() const { return connected_; }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      // Loops over partial sends. MSG_NOSIGNAL turns a write to a closed peer into an error return
      // instead of SIGPIPE, and on such an error Send stops quietly.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // One receive as the program's dialogue makes it: whatever has arrived. Empty when the
  // connection was closed or nothing came in time.
  std::string ReceiveOnce(int timeoutMs = kTimeoutMs) {
    // Bytes left over by ReadUntil are returned first, without waiting.
    if (!buffer_.empty()) return std::exchange(buffer_, std::string());
    pollfd p{fd_, POLLIN, 0};
    // A timeout, a closed connection and a receive error all give an empty string.
    if (::poll(&p, 1, timeoutMs) <= 0) return {};
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    return n > 0 ? std::string(chunk, static_cast<size_t>(n)) : std::string();
  }

  // Everything up to and including the first `end`; empty when it never came.
  std::string ReadUntil(std::string_view end) {
    auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    std::string text;
    for (;;) {
      size_t at = text.find(end);
      if (at != std::string::npos) {
        buffer_ = text.substr(at + end.size());
        return text.substr(0, at + end.size());
      }
      std::string more = ReceiveOnce(MsLeft(deadline));
      if (more.empty()) return {};
      text += more;
    }
  }

  std::string ReadLine() { return ReadUntil("\r\n"); }

  // The reply line to `command` (CR LF appended), without its line end.
  std::string Ask(const std::string& command) {
    Send(command + "\r\n");
    std::string line = ReadLine();
    // Cuts the 2-byte CR LF. An empty reply stays empty, so Code then also gives "".
    return line.empty() ? line : line.substr(0, line.size() - 2);
  }

  // True only for an orderly close, where recv returns 0. Arriving data or a 10 s timeout gives
  // false.
  bool ClosedByPeer() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kTimeoutMs) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

std::string Code(const std::string& reply) { return reply.substr(0, 3); }

// Logs in with the built-in supervisor name and password after checking for the 200 greeting.
void LogIn(Client& client) {
  ASSERT_TRUE(client.Connected());
  ASSERT_EQ("200", Code(client.ReadLine()));
  ASSERT_EQ("331", Code(client.Ask("USER Supervisor")));
  ASSERT_EQ("230", Code(client.Ask("PASS h2k9w4p7x3mzqa")));
}

// Gives the local time as 14 digits, ddmmyyyyhhmmss, the layout the time credentials and SETTIME
// use.
std::string TimeText(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return Format("%02d%02d%04d%02d%02d%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec);
}

// MD5 over the lower-cased file name followed by the content, as upper-case hex, for the /C: field
// of DOWNLOAD… BEGIN.
std::string Digest(const std::string& lowerName, const std::string& content) {
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, lowerName.data(), lowerName.size());
  Md5Update(ctx, content.data(), content.size());
  uint8_t bytes[16];
  Md5Final(bytes, ctx);
  std::string hex;
  DigestToHex(bytes, sizeof bytes, hex);
  return ToUpperInPlace(hex);
}

// Builds a checked frame "WORD CRC SIZE DATA". Example: SETTIME with "--01012024120000" gives size
// 16, as checked below.
std::string Frame(const std::string& word, const std::string& data) {
  return word + " " + Crc16Text(data) + " " + std::to_string(data.size()) + " " + data;
}

// A file that does not exist reads as "", which the many-terminal test relies on for terminals
// that have no sysdb file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TermsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, giving each test a directory of its own. TearDown removes
    // it.
    char pattern[] = "/tmp/termsim-test-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    dir_ = pattern;
    store_ = dir_ / "store";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path store_;
};

TEST_F(TermsimTest, LoginAnswersByCredential) {
  Simulator simulator({});
  const std::string prefix = settings::kTimeCredentialPrefix;
  const std::string now = prefix + TimeText(std::time(nullptr));
  const std::string old = prefix + TimeText(std::time(nullptr) - 3600);
  // A credential is the prefix plus 14 time digits. The current time passes, an hour-old one is
  // refused already at USER, and 13 digits are refused. An unknown user gets 530 at USER.
  struct Case {
    std::string user, password, userCode, passCode;
  } cases[] = {
      {"Supervisor", "h2k9w4p7x3mzqa", "331", "230"},
      {"Supervisor", "h2k9w4p7x3mzqb", "331", "530"},
      {now, now, "331", "230"},
      {now, prefix + "01012000000000", "331", "530"},
      {old, old, "530", "530"},
      {prefix + "3102202412000", prefix + "3102202412000", "530", "530"},
      {"Operator", "h2k9w4p7x3mzqa", "530", "530"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + " / " + c.password);
    Client client(simulator);
    ASSERT_EQ("200", Code(client.ReadLine()));
    EXPECT_EQ("530", Code(client.Ask("GETTIME")));  // nothing before the login
    EXPECT_EQ(c.userCode, Code(client.Ask("USER " + c.user)));
    EXPECT_EQ(c.passCode, Code(client.Ask("PASS " + c.password)));
    // GETTIME works only after a 230, which shows that a refused login leaves the session logged
    // out.
    EXPECT_EQ(c.passCode == "230" ? "200" : "530", Code(client.Ask("GETTIME")));
  }
}

TEST_F(TermsimTest, ActivityArrivesInPiecesEndingWithEnd) {
  // The 200 ms pause between pieces lets one ReceiveOnce see exactly the first piece.
  Simulator simulator(
      {"--activity-pieces", "3", "--activity-text", "\"Typ=1\" abcdef", "--piece-delay-ms", "200"});
  Client client(simulator);
  LogIn(client);
  client.Send("QRYACTIVE Typ=1\r\n");
  std::string first = client.ReceiveOnce();
  EXPECT_EQ("120 \"Typ\r\n", first);  // the first piece alone, before the pause
  EXPECT_EQ("=1\" a\r\nbcdef\r\n200 END\r\n", client.ReadUntil("200 END\r\n"));
}

TEST_F(TermsimTest, ActivityWithoutEndGoesOnUntilTheClientSpeaks) {
  Simulator simulator({"--no-activity-end", "--activity-pieces", "1", "--piece-delay-ms", "20"});
  Client client(simulator);
  LogIn(client);
  client.Send("QRYACTIVE\r\n");
  std::string pieces;
  // Seven lines are read with no END among them. GETTIME is then answered, and ReadUntil skips any
  // pieces still in flight before its reply.
  for (int i = 0; i < 7; ++i) pieces += client.ReadLine();
  EXPECT_EQ(0u, pieces.rfind("120 \"Typ=5\"", 0));
  EXPECT_EQ(std::string::npos, pieces.find("200 END"));
  client.Send("GETTIME\r\n");
  EXPECT_FALSE(client.ReadUntil("200 TIME ST=").empty());
}

// By default the answer comes one line per piece and the terminal holds the welcome board it
// reports active; a text of one's own comes the same way but the terminal holds no board.
TEST_F(TermsimTest, ActivityComesLineByLineAndTheDefaultBoardIsHeld) {
  const std::string board = "Type=5 \"Welcome.PRF\"";
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> pieces;
    bool boardHeld;
  } cases[] = {
      {{}, {"120 \"Typ=5\" Exc=\"ExtPres\"\r\n", "Prof=\"Welcome\" Status=\"aktiv\"\r\n200 END\r\n"}, true},
      {{"--activity-text", "\"Typ=1\" a\\r\\nb\\nc"},
       {"120 \"Typ=1\" a\r\n", "b\n", "c\r\n200 END\r\n"},
       false},
      {{"--activity-text", "\"Typ=1\" a"}, {"120 \"Typ=1\" a\r\n200 END\r\n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces.front());
    std::vector<std::string> options = c.options;
    for (const char* o : {"--store", store_.c_str(), "--piece-delay-ms", "200"}) {
      options.emplace_back(o);
    }
    Simulator simulator(options);
    Client client(simulator);
    LogIn(client);
    client.Send("QRYACTIVE\r\n");
    for (const std::string& piece : c.pieces) EXPECT_EQ(piece, client.ReceiveOnce());
    // The first DELETEPRF shows whether the default board was held. The second is always "not
    // present", since a deletion removes it.
    EXPECT_EQ(c.boardHeld ? "200 Package deleted" : "200 Package not present",
              client.Ask(Frame("DELETEPRF", board)));
    EXPECT_EQ("200 Package not present", client.Ask(Frame("DELETEPRF", board)));
    // The board is held in memory: the store shows only what the terminal received.
    EXPECT_TRUE(fs::is_empty(store_));
  }
}

// The file bytes may share a segment with the BEGIN line or with the END line.
TEST_F(TermsimTest, DownloadStoresTheFileWhenChecksMatch) {
  const fs::path capture = dir_ / "capture.txt";
  Simulator simulator({"--store", store_.string(), "--capture", capture.string()});
  // The 300000-byte pattern holds every byte value, NUL included, so the data cannot pass for
  // command text.
  std::string content(300000, '\0');
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);

  struct Case {
    std::string word, typ, name;
    bool dataWithBegin;
  } cases[] = {
      {"DOWNLOADPGM", "", "App.BIN", true},
      {"DOWNLOADPRF", "TYP=5 ", "Welcome.prf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    fs::remove(capture);
    Client client(simulator);
    LogIn(client);
    // Digest lower-cases `lower` in place, while the BEGIN line and the stored file keep the
    // name's own case.
    std::string lower = c.name;
    const std::string begin = c.word + " BEGIN " + c.typ + "\"" + c.name + "\" " +
                              std::to_string(content.size()) +
                              " /C:" + Digest(ToLowerInPlace(lower), content) + "\r\n";
    const std::string end = c.word + " END " + Crc16Text(content) + "\r\n";
    if (c.dataWithBegin) {
      client.Send(begin + content);
      EXPECT_EQ("200", Code(client.ReadLine()));
      client.Send(end);
    } else {
      client.Send(begin);
      EXPECT_EQ("200", Code(client.ReadLine()));
      client.Send(content + end);
    }
    EXPECT_EQ("250 Transfer complete\r\n", client.ReadLine());
    EXPECT_TRUE(content == ReadFile(store_ / c.name));
    // The capture records the file bytes only as a "<N raw bytes>" line between BEGIN and END.
    EXPECT_EQ("USER Supervisor\r\nPASS h2k9w4p7x3mzqa\r\n" + begin + "<300000 raw bytes>\r\n" + end,
              ReadFile(capture));
  }
}

TEST_F(TermsimTest, DownloadRefusesWhatDoesNotCheck) {
  Simulator simulator({"--store", store_.string(), "--transfer-timeout-ms", "300"});
  const std::string content = "abc";
  const std::string digest = Digest("a.txt", content);
  EXPECT_EQ("9B436087F6C4C10F94C72EABF7D516BD", digest);
  struct Case {
    std::string label, begin, data, end, beginCode, endCode;
  } cases[] = {
      {"bad CRC", "\"A.TXT\" 3 /C:" + digest, content, "ffff", "200", "554"},
      {"bad digest", "\"A.TXT\" 3 /C:" + Digest("b.txt", content), content, Crc16Text(content),
       "200", "555"},
      {"short", "\"A.TXT\" 5 /C:" + digest, content, "", "200", "552"},
      {"size -1", "\"A.TXT\" -1 /C:" + digest, "", "", "552", ""},
      {"no digest field", "\"A.TXT\" 3", "", "", "501", ""},
      {"unquoted name", "A.TXT 3 /C:" + digest, "", "", "501", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Client client(simulator);
    LogIn(client);
    EXPECT_EQ(c.beginCode, Code(client.Ask("DOWNLOADPGM BEGIN " + c.begin)));
    if (!c.endCode.empty()) {
      client.Send(c.data);
      if (!c.end.empty()) client.Send("DOWNLOADPGM END " + c.end + "\r\n");
      EXPECT_EQ(c.endCode, Code(client.ReadLine()));
    }
    EXPECT_TRUE(fs::is_empty(store_));  // neither the file nor a part of it
  }
}

TEST_F(TermsimTest, SetTimeChecksTheFrameAndGetTimeFollows) {
  Simulator simulator({"--radio-status", "*"});
  Client client(simulator);
  LogIn(client);
  const std::string data = "--01012024120000";
  EXPECT_EQ("SETTIME 69dc 16 " + data, Frame("SETTIME", data));
  // The CRC is one off, then the size, then the fields are missing, then the date has a 32nd day.
  // Only the last frame is valid.
  EXPECT_EQ("554", Code(client.Ask("SETTIME 69dd 16 " + data)));
  EXPECT_EQ("553", Code(client.Ask("SETTIME 69dc 15 " + data)));
  EXPECT_EQ("501", Code(client.Ask("SETTIME 69dc")));
  EXPECT_EQ("556", Code(client.Ask(Frame("SETTIME", "--32012024120000"))));
  EXPECT_EQ("200", Code(client.Ask(Frame("SETTIME", data))));

  const std::string reply = client.Ask("GETTIME");
  // The GETTIME reply is 28 characters: '*' at index 12 comes from --radio-status, and the 14 time
  // digits start at index 14. The clock, once set, must have run 0 to 5 s on.
  ASSERT_EQ(28u, reply.size()) << reply;
  EXPECT_EQ("200", Code(reply));
  EXPECT_EQ('*', reply[12]);
  std::tm tm{};
  ASSERT_NE(nullptr, strptime(reply.substr(14).c_str(), "%d%m%Y%H%M%S", &tm));
  tm.tm_isdst = -1;
  std::tm set{};
  strptime("01012024120000", "%d%m%Y%H%M%S", &set);
  set.tm_isdst = -1;
  const double drift = std::difftime(std::mktime(&tm), std::mktime(&set));
  EXPECT_GE(drift, 0);
  EXPECT_LE(drift, 5);
}

TEST_F(TermsimTest, ModulesAndPackagesFollowTheStore) {
  const fs::path sysdb = dir_ / "sysdb.txt";
  Simulator simulator({"--store", store_.string(), "--sysdb-file", sysdb.string()});
  // The files are written after the simulator starts, so QRYEXC and DELETEPRF must look at the
  // store at query time.
  std::ofstream(store_ / "ExtPres.exc") << "module";
  std::ofstream(store_ / "Welcome.prf") << "package";
  Client client(simulator);
  LogIn(client);
  EXPECT_EQ("200", Code(client.Ask("QRYEXC TYP=5 ExtPres.exc")));
  EXPECT_EQ("551", Code(client.Ask("QRYEXC TYP=5 Ticker.exc")));

  const std::string remove = "Type=2 \"Welcome.PRF\"";
  EXPECT_EQ("DELETEPRF c1e 20 " + remove, Frame("DELETEPRF", remove));
  EXPECT_EQ("200 Package deleted", client.Ask(Frame("DELETEPRF", remove)));
  EXPECT_FALSE(fs::exists(store_ / "Welcome.prf"));
  EXPECT_EQ("200 Package not present", client.Ask(Frame("DELETEPRF", remove)));

  EXPECT_EQ("200", Code(client.Ask(Frame("UPDSYSDB", "STRING Key=Wert"))));
  // The CRC "0" does not match, so the refused UPDSYSDB adds nothing to the sysdb file.
  EXPECT_EQ("554", Code(client.Ask("UPDSYSDB 0 3 INT")));
  EXPECT_EQ("STRING Key=Wert\n", ReadFile(sysdb));
  EXPECT_EQ("200", Code(client.Ask(Frame("TIMECTRL", "Typ=5 Exc=\"ExtPres\" VonBis=108002359"))));
}

// What a presentation download needs: modules known without a file, time controls checked
// like every checked frame and kept in the store, received packages listed with their members.
TEST_F(TermsimTest, PresentationsAreKeptAndShown) {
  Simulator simulator({"--store", store_.string(), "--has-module", "Ticker.EXC"});
  Client client(simulator);
  LogIn(client);
  // --has-module makes a module known without a file, and the name matches whatever its case.
  EXPECT_EQ("200 Module present", client.Ask("QRYEXC TYP=7 ticker.exc"));
  EXPECT_EQ("551 Module not present", client.Ask("QRYEXC TYP=5 welcome.exc"));

  const std::string data = "Typ=7 Exc=\"ticker\" Prof=\"Lauf\" Start=\"07122026\" VonBis=1";
  const std::string crc = Crc16Text(data);
  // The wrong size gives 553 and the wrong CRC gives 554. Each accepted TIMECTRL adds one line to
  // .termsim/timectrl.txt.
  EXPECT_EQ("553", Code(client.Ask("TIMECTRL " + crc + " 3 " + data)));
  EXPECT_EQ("554", Code(client.Ask("TIMECTRL 0 " + std::to_string(data.size()) + " " + data)));
  EXPECT_EQ("200 Time control stored", client.Ask(Frame("TIMECTRL", data)));
  EXPECT_EQ("200", Code(client.Ask(Frame("TIMECTRL", "second"))));
  EXPECT_EQ(data + "\nsecond\n", ReadFile(store_ / ".termsim" / "timectrl.txt"));

  // A package built by the archiver the installations use.
  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  std::ofstream(work / "news.txt") << "&Text01=Hallo";
  std::ofstream(work / "ExtPres.Tim") << "[ExtPres]\n";
  // Needs /usr/bin/zip. -j stores the file names without their directory.
  const std::string zip = "cd '" + work.string() + "' && /usr/bin/zip -q -j pkg.zip news.txt ExtPres.Tim";
  ASSERT_EQ(0, std::system(zip.c_str()));
  const std::string package = ReadFile(work / "pkg.zip");
  const std::string begin = "DOWNLOADPRF BEGIN TYP=6 \"News.prf\" " + std::to_string(package.size()) +
                            " /C:" + Digest("news.prf", package);
  EXPECT_EQ("200", Code(client.Ask(begin)));
  client.Send(package + "DOWNLOADPRF END " + Crc16Text(package) + "\r\n");
  EXPECT_EQ("250", Code(client.ReadLine()));

  // Runs the binary in its inspection modes and returns what it printed to stdout.
  auto inspect = [&](const std::string& option, const std::string& value) {
    const std::string command = std::string(KESTROV_BINARY_DIR) + "/kestrov-termsim " + option +
                                " '" + value + "' > '" + (dir_ / "out.txt").string() + "'";
    EXPECT_EQ(0, std::system(command.c_str()));
    return ReadFile(dir_ / "out.txt");
  };
  EXPECT_EQ("news.txt  13 bytes\nExtPres.Tim  10 bytes\n",
            inspect("--list-package", (store_ / "News.prf").string()));
  EXPECT_EQ("News.prf  " + std::to_string(package.size()) +
                " bytes\n    news.txt  13 bytes\n    ExtPres.Tim  10 bytes\n"
                "time control:\n    " + data + "\n    second\n",
            inspect("--show-store", store_.string()));
}

TEST_F(TermsimTest, FaultOptionsTakeThePlaceOfTheAnswer) {
  struct Case {
    std::vector<std::string> options;
    // The first PASS case needs a USER before it, which the loop sends.
    std::string command, reply;  // "" : the connection is closed instead
    bool inPieces = false;
  } cases[] = {
      {{"--reply", "PASS=530"}, "PASS h2k9w4p7x3mzqa", "530 Injected reply\r\n"},
      {{"--reply", "user=421 Service not available"},
       "USER Supervisor",
       "421 Service not available\r\n"},
      {{"--empty-reply-on", "USER"}, "USER Supervisor", std::string("\0\0\0\r\n", 5)},
      {{"--close-on", "USER"}, "USER Supervisor", ""},
      {{"--split", "3", "--delay-ms", "10", "--piece-delay-ms", "200"},
       "USER Supervisor",
       "331 Password required\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front() + " " + c.options.back());
    Simulator simulator(c.options);
    Client client(simulator);
    ASSERT_EQ("200", Code(client.ReadLine()));
    if (c.command.rfind("PASS", 0) == 0) client.Ask("USER Supervisor");
    client.Send(c.command + "\r\n");
    if (c.reply.empty()) {
      EXPECT_TRUE(client.ClosedByPeer());
    } else if (c.inPieces) {
      const std::string first = client.ReceiveOnce();
      // With --split the first receive must get less than the whole line.
      EXPECT_LT(first.size(), c.reply.size());
      EXPECT_EQ(c.reply, first + client.ReadLine());
    } else {
      EXPECT_EQ(c.reply, client.ReadLine());
    }
  }
}

TEST_F(TermsimTest, GreetingAndLongRepliesOnRequest) {
  Simulator simulator({"--greeting-code", "421", "--long-reply-on", "USER=3000"});
  Client client(simulator);
  EXPECT_EQ("421 Terminal ready\r\n", client.ReadLine());
  const std::string reply = client.Ask("USER Supervisor");
  // 3000 bytes including CR LF, so the line read back without its line end is 2998 long.
  EXPECT_EQ(2998u, reply.size());
  EXPECT_EQ(0u, reply.rfind("331 Password required", 0));
}

// Many terminals in one process, on 127.0.78.x with ports of their own.
std::string ManyAddress(int number) { return "127.0.78." + std::to_string(number); }

// A terminal that is down reports port 0, so connecting to it fails.
std::unique_ptr<Client> ConnectTo(const Simulator& simulator, int number) {
  return std::make_unique<Client>(ManyAddress(number), simulator.PortOf(ManyAddress(number)));
}

TEST_F(TermsimTest, ManyTerminalsKeepStoreAndStateApart) {
  const fs::path log = dir_ / "log.txt";
  auto simulator = Simulator::Many(
      3, ManyAddress(1),
      {"--store", store_.string(), "--log", log.string(), "--sysdb-file",
       (dir_ / "sysdb-%a.txt").string(), "--capture", (dir_ / "capture-%a-%n.txt").string()});
  {
    auto client = ConnectTo(*simulator, 2);
    LogIn(*client);
    const std::string content = "abc";
    EXPECT_EQ("200", Code(client->Ask("DOWNLOADPGM BEGIN \"A.TXT\" 3 /C:" +
                                      Digest("a.txt", content))));
    client->Send(content + "DOWNLOADPGM END " + Crc16Text(content) + "\r\n");
    EXPECT_EQ("250", Code(client->ReadLine()));
    EXPECT_EQ("200", Code(client->Ask(Frame("SETTIME", "--01012024120000"))));
    EXPECT_EQ("200", Code(client->Ask(Frame("UPDSYSDB", "DATA:INT Two=2"))));
  }
  for (int number : {1, 2, 3}) {
    SCOPED_TRACE(number);
    auto client = ConnectTo(*simulator, number);
    LogIn(*client);
    // Only terminal 2 received A.TXT, set its clock to 2024 and wrote its sysdb file. Each
    // terminal's store is a subdirectory named by its address.
    EXPECT_EQ(number == 2 ? "200" : "551", Code(client->Ask("QRYEXC TYP=1 a.txt")));
    const std::string year = client->Ask("GETTIME").substr(18, 4);
    EXPECT_EQ(number == 2, year == "2024") << year;
    EXPECT_EQ(number == 2, fs::exists(store_ / ManyAddress(number) / "A.TXT"));
    EXPECT_EQ(number == 2 ? "DATA:INT Two=2\n" : "",
              ReadFile(dir_ / ("sysdb-" + ManyAddress(number) + ".txt")));
  }
  // Connections count per terminal; the shared log names the terminal on every line.
  EXPECT_TRUE(fs::exists(dir_ / ("capture-" + ManyAddress(2) + "-2.txt")));
  EXPECT_FALSE(fs::exists(dir_ / ("capture-" + ManyAddress(1) + "-2.txt")));
  const std::string text = ReadFile(log);
  // Log lines carry the address and a connection number: [1] for the first connection, [0] for the
  // listener.
  EXPECT_NE(std::string::npos, text.find(" " + ManyAddress(2) + " [1] <- DOWNLOADPGM BEGIN"));
  EXPECT_NE(std::string::npos, text.find(" " + ManyAddress(3) + " [0] listening "));
}

TEST_F(TermsimTest, OptionsAfterOnTerminalsHitTheTerminalsNamed) {
  struct Case {
    std::vector<std::string> options;
    std::set<int> greetedWith421, refused;
  } cases[] = {
      {{"--on-terminals", "every:4", "--greeting-code", "421"}, {4, 8, 12}, {}},
      {{"--on-terminals=2,5-6", "--greeting-code", "421"}, {2, 5, 6}, {}},
      {{"--on-terminals", ManyAddress(3), "--greeting-code", "421", "--on-terminals", "7,every:11",
        "--down"},
       {3},
       {7, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1]);
    auto simulator = Simulator::Many(12, ManyAddress(1), c.options);
    for (int number = 1; number <= 12; ++number) {
      SCOPED_TRACE(number);
      EXPECT_EQ(c.refused.count(number) > 0, simulator->PortOf(ManyAddress(number)) == 0);
      if (c.refused.count(number) > 0) continue;
      auto client = ConnectTo(*simulator, number);
      ASSERT_TRUE(client->Connected());
      EXPECT_EQ(c.greetedWith421.count(number) ? "421" : "200", Code(client->ReadLine()));
    }
  }
}

// Each terminal serves one connection at a time, as a real one does, and the log says when a
// second one waits; different terminals serve side by side.
TEST_F(TermsimTest, ATerminalServesOneConnectionAtATimeOthersServeAlongside) {
  const fs::path log = dir_ / "log.txt";
  auto simulator = Simulator::Many(2, ManyAddress(1), {"--log", log.string()});
  auto first = ConnectTo(*simulator, 1);
  LogIn(*first);
  auto other = ConnectTo(*simulator, 2);
  EXPECT_EQ("200", Code(other->ReadLine()));  // the other terminal does not wait
  // The second connection to terminal 1 is accepted in the backlog but not greeted until the first
  // one closes.
  auto second = ConnectTo(*simulator, 1);
  ASSERT_TRUE(second->Connected());            // in the backlog
  EXPECT_EQ("", second->ReceiveOnce(300));     // but not served
  EXPECT_EQ("200", Code(first->Ask("GETTIME")));
  first.reset();
  EXPECT_EQ("200", Code(second->ReadLine()));
  EXPECT_NE(std::string::npos,
            ReadFile(log).find(ManyAddress(1) + " [1] second connection waiting"));
  EXPECT_EQ(std::string::npos, ReadFile(log).find(ManyAddress(2) + " [1] second connection"));
}

TEST_F(TermsimTest, ManyTerminalsWithOnceEndWhenEachHasServed) {
  // --once with terminal 3 down: once terminals 1 and 2 have each served one connection, their
  // listeners close and the process exits with 0.
  auto simulator = Simulator::Many(3, ManyAddress(1), {"--once", "--on-terminals", "3", "--down"});
  for (int number : {2, 1}) {
    auto client = ConnectTo(*simulator, number);
    EXPECT_EQ("200", Code(client->ReadLine()));
  }
  auto again = ConnectTo(*simulator, 1);
  EXPECT_FALSE(again->Connected());  // its listener closed with its one connection
  EXPECT_EQ(0, simulator->WaitForExit());
}

TEST_F(TermsimTest, ManyTerminalOptionsThatMakeNoSenseAreRefused) {
  const std::string program = std::string(KESTROV_BINARY_DIR) + "/kestrov-termsim";
  const std::vector<std::vector<std::string>> cases = {
      {"--on-terminals", "1", "--down"},                             // no --terminals
      {"--terminals", "3", "--first-address", "127.0.78.1", "--listen", "127.0.78.1"},
      {"--terminals", "3"},                                           // no first address
      {"--terminals", "3", "--first-address", "10.0.0.1"},           // not loopback
      {"--terminals", "3", "--first-address", "127.255.255.254"},    // runs out of 127/8
      {"--terminals", "3", "--first-address", "127.0.78.1", "--on-terminals", "4", "--down"},
      {"--terminals", "3", "--first-address", "127.0.78.1", "--on-terminals", "every:0"},
      {"--terminals", "3", "--first-address", "127.0.78.1", "--on-terminals", "127.0.78.9"},
      {"--terminals", "3", "--first-address", "127.0.78.1", "--on-terminals", "1", "--log", "x"},
      {"--terminals", "3", "--first-address", "127.0.78.1", "--on-terminals", "1", "--split",
       "0"},
  };
  for (const std::vector<std::string>& options : cases) {
    std::string shown;
    for (const std::string& o : options) shown += " " + o;
    SCOPED_TRACE(shown);
    // Every refused combination must make the program exit with status 2.
    EXPECT_EQ(2, test::RunProgram(program, options, dir_.string()).exitStatus);
  }
}

}  // namespace
}  // namespace kestrov
