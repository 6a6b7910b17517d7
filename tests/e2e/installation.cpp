/*
 * Builds a throwaway installation for end-to-end tests and drives the program under test against
 * it. The constructor creates a seeded SQLite or PostgreSQL database, links the archiver beside
 * the working directory, inserts the terminal row and has kestrov-ini write the configuration. Run
 * and RunTyp launch the program with the database environment. StartSimulator brings up a terminal
 * simulator on the terminal's loopback address. TerminalRow, RowHistory, RunLog, capture and
 * simulatorLog read back what a run left behind. The destructor stops the simulator before
 * removing the database.
 */
#include "installation.h"

#include <build_settings.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "config/cipher.h"

namespace kestrov::e2e {

std::vector<std::string> ProgramUnderTest() {
  return test::CommandUnderTest("KESTROV_E2E_PROGRAM", "kestrov");
}

// True when the last word of the command ends in ".exe" in any letter case, so "KESTROV.EXE"
// counts; names shorter than four characters never do.
bool WindowsProgram() {
  std::string program = ProgramUnderTest().back();
  if (program.size() < 4) return false;
  std::string suffix = program.substr(program.size() - 4);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".exe";
}

std::string ConsoleText(const test::ProgramResult& run) {
  return test::ConsoleText(run.out, WindowsProgram());
}

InstallationFixture::InstallationFixture(kestrov::testing::DbKind kind)
    : inst_(test::MakeInstallation(dir_.path())), terminal_(test::UniqueLoopbackAddress()) {
  const bool sqlite = kind == kestrov::testing::DbKind::kSqlite;
  db_ = sqlite ? kestrov::testing::CreateSqliteInstallation(dir_.path() + "/db", /*seed=*/true)
               : kestrov::testing::CreatePostgresInstallation(dir_.path() + "/db", /*seed=*/true);
  // ADD_FAILURE is not fatal, so construction goes on and later steps may fail as well.
  if (!db_.error.empty()) ADD_FAILURE() << "installation database: " << db_.error;
  // The archiver beside the working directory, as an installation links it ("../zip").
  std::error_code linked;
  // The error_code overload reports a failed link as a test failure instead of throwing.
  std::filesystem::create_symlink("/usr/bin/zip",
                                  std::filesystem::path(inst_.workDir).parent_path() / "zip", linked);
  if (linked) ADD_FAILURE() << "archiver link: " << linked.message();
  // A Windows program starts "..\\zip.exe": the Windows test archiver, when one is named.
  const char* windowsArchiver = std::getenv("KESTROV_E2E_ARCHIVER");
  // The copy happens only for a Windows program and only when the variable is set and non-empty;
  // otherwise no zip.exe is placed.
  if (WindowsProgram() && windowsArchiver != nullptr && *windowsArchiver != '\0') {
    std::filesystem::copy_file(windowsArchiver, archiverPath(), linked);
    if (linked) ADD_FAILURE() << "archiver copy: " << linked.message();
  }
  // The terminal is named by its unique loopback address, which is also where StartSimulator
  // listens, and starts with TrmDac 0.
  Exec("INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('" + terminal_ +
       "', '20000101000000', 0)");
  // The history trigger is created only on SQLite, and RowHistory reads its table.
  if (sqlite) {
    // Every write of the row leaves its status, progress and active flag behind, in order.
    Exec(
        "CREATE TABLE row_history (seq INTEGER PRIMARY KEY AUTOINCREMENT, status TEXT, "
        "progress TEXT, active TEXT)");
    Exec("CREATE TRIGGER record_row AFTER UPDATE ON KVR1140TRM WHEN new.TrmNam = '" + terminal_ +
         "' BEGIN INSERT INTO row_history (status, progress, active) "
         "VALUES (new.TrmDst, new.TrmDpg, new.TrmDac); END");
  }
  // The connection settings go through kestrov-ini so the configuration is written the way the
  // tool writes it; DB_SYSTEM follows the same kind as the database.
  test::ProgramResult written = test::RunProgram(
      test::BuiltProgram("kestrov-ini"),
      {"write", inst_.configPath, "LOGIN=" + db_.user, "PASS=" + db_.password,
       std::string("DB_SYSTEM=") + (sqlite ? "SQLite" : "PostgreSQL"), "NET8=" + db_.dsn},
      dir_.path());
  if (written.exitStatus != 0) ADD_FAILURE() << "kestrov-ini: " << written.err;
}

InstallationFixture::~InstallationFixture() {
  StopSimulator();
  kestrov::testing::RemoveInstallation(db_);
}

std::string InstallationFixture::archiverPath() const {
  const std::filesystem::path bin = std::filesystem::path(inst_.workDir).parent_path();
  return (bin / (WindowsProgram() ? "zip.exe" : "zip")).string();
}

bool InstallationFixture::StartSimulator(const std::vector<std::string>& options) {
  std::string ready = dir_.path() + "/sim.ready";
  // A simulator started again must not be taken for up by the file of the one before.
  std::filesystem::remove(ready);
  // Capture, log and store paths are fixed under the test directory, so capture() and
  // simulatorLog() read the same files.
  std::vector<std::string> args = {"--listen",     terminal_,
                                   "--port",       "5010",
                                   "--ready-file", ready,
                                   "--capture",    dir_.path() + "/capture.bin",
                                   "--log",        dir_.path() + "/termsim.log",
                                   "--store",      storeDir()};
  // Caller options come after the defaults.
  args.insert(args.end(), options.begin(), options.end());
  simulator_ = std::make_unique<test::BackgroundProcess>(test::BuiltProgram("kestrov-termsim"),
                                                         args, dir_.path());
  // The result is whether the simulator wrote its ready file before test::WaitForFile gave up
  // after 10000.
  return test::WaitForFile(ready, 10000);
}

// Resetting the pointer ends the background process; with no simulator it does nothing.
void InstallationFixture::StopSimulator() { simulator_.reset(); }

std::string InstallationFixture::capture() const {
  return test::ReadFile(dir_.path() + "/capture.bin");
}

std::string InstallationFixture::simulatorLog() const {
  return test::ReadFile(dir_.path() + "/termsim.log");
}

namespace {

// The program's command: KESTROV_E2E_WRAPPER (words separated by blanks, such as a memory
// checker and its options) goes in front of the program under test.
std::vector<std::string> ProgramCommand() {
  std::vector<std::string> command;
  // An unset variable adds no prefix. "valgrind --error-exitcode=1" with "kestrov" gives valgrind,
  // --error-exitcode=1, kestrov.
  if (const char* wrapper = std::getenv("KESTROV_E2E_WRAPPER")) {
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) command.push_back(word);
  }
  for (std::string& word : ProgramUnderTest()) command.push_back(std::move(word));
  return command;
}

}  // namespace

test::ProgramResult InstallationFixture::Run(const std::vector<std::string>& args,
                                             bool dropClockPrivilege,
                                             const std::function<void(int pid)>& whileRunning,
                                             const std::map<std::string, std::string>& extraEnv) {
  std::map<std::string, std::string> env;
  // Database variables come first, then TZ=UTC, and extraEnv last, so a caller can override
  // either.
  for (const auto& [name, value] : db_.env) env[name] = value;
  env["TZ"] = "UTC";
  for (const auto& [name, value] : extraEnv) env[name] = value;
  std::vector<std::string> command = ProgramCommand();
  command.insert(command.end(), args.begin(), args.end());
  // The launcher goes in front of the wrapper, and setpriv in front of both: setpriv … --,
  // launcher, wrapper, program, args.
  command.insert(command.begin(), launcher_.begin(), launcher_.end());
  if (dropClockPrivilege) {
    // The host clock is never set by a test: the program runs without the privilege.
    command.insert(command.begin(),
                   {"/usr/bin/setpriv", "--bounding-set=-sys_time", "--inh-caps=-sys_time", "--"});
  }
  // The first word becomes the executable and the rest its arguments.
  std::string program = command.front();
  command.erase(command.begin());
  return test::RunProgram(program, command, inst_.workDir, env, 60, "", whileRunning);
}

test::ProgramResult InstallationFixture::RunTyp(const std::string& typ, const std::string& profile,
                                                const std::string& source, bool verbose) {
  // "*NONE" is always passed as the last fixed argument, and "/D" is added after it for a verbose
  // run.
  std::vector<std::string> args = {"tester", terminal_, typ, profile, source, "*NONE"};
  if (verbose) args.push_back("/D");
  // Only type "22" runs with the clock privilege dropped.
  bool clock = typ == "22";
  return Run(args, clock);
}

kestrov::testing::OdbcConnection::Row InstallationFixture::TerminalRow() {
  kestrov::testing::OdbcConnection conn(db_);
  std::string failure;
  auto row = conn.QueryRow(
      "SELECT TrmDtd, TrmDbe, TrmDnm, TrmDtp, TrmDst, TrmDpg, TrmDac FROM KVR1140TRM WHERE "
      "TrmNam = '" +
          terminal_ + "'",
      &failure);
  if (!row) ADD_FAILURE() << "terminal row: " << failure;
  // On failure it still returns seven default columns, matching the SELECT list, so callers can
  // index every column.
  return row.value_or(kestrov::testing::OdbcConnection::Row(7));
}

std::vector<RowWrite> InstallationFixture::RowHistory() {
  std::vector<RowWrite> history;
  kestrov::testing::OdbcConnection conn(db_);
  // AUTOINCREMENT numbers rows from 1 with no gaps here, so reading stops at the first missing
  // sequence number; NULL columns come back as the text "NULL".
  for (int seq = 1;; ++seq) {
    auto row = conn.QueryRow("SELECT status, progress, active FROM row_history WHERE seq = " +
                             std::to_string(seq));
    if (!row) break;
    history.push_back(
        {(*row)[0].value_or("NULL"), (*row)[1].value_or("NULL"), (*row)[2].value_or("NULL")});
  }
  return history;
}

std::string InstallationFixture::Exec(const std::string& sql) {
  kestrov::testing::OdbcConnection conn(db_);
  // If the connection failed, that error is returned and the statement is not run; an empty result
  // means success.
  std::string error = conn.error().empty() ? conn.Exec(sql) : conn.error();
  if (!error.empty()) ADD_FAILURE() << sql << ": " << error;
  return error;
}

std::string InstallationFixture::LogBytes() const { return test::ReadFile(inst_.logPath); }

std::vector<std::string> InstallationFixture::RunLog() const {
  std::string log = LogBytes();
  // Only the lines after the last start marker belong to the latest run.
  size_t start = log.rfind("****** Start Kestrov.exe: ");
  std::vector<std::string> lines;
  if (start == std::string::npos) return lines;
  std::string rest = log.substr(log.find("\r\n", start) + 2);
  size_t pos = 0;
  // Lines split on CRLF, so "A\r\nB\r\n" gives "A" and "B" with no trailing empty line.
  while (pos < rest.size()) {
    size_t end = rest.find("\r\n", pos);
    if (end == std::string::npos) end = rest.size();
    lines.push_back(rest.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

void InstallationFixture::WriteConfig(const std::map<std::string, std::string>& values,
                                      const std::string& key) {
  std::string file;
  int number = 1;
  // Entries follow the map's key order and are numbered from 1, each under its own "[;DATENBANK;]"
  // line. {"LOGIN":"u","PASS":"p"} gives 1;LOGIN;… then 2;PASS;…, each value encrypted with key.
  for (const auto& [name, plain] : values) {
    file += "[;DATENBANK;]\r\n" + std::to_string(number++) + ";" + name + ";" +
            EncryptValue(plain, key) + "\r\n";
  }
  // Writes to the same path kestrov-ini filled in the constructor.
  test::WriteFile(inst_.configPath, file);
}

}  // namespace kestrov::e2e
