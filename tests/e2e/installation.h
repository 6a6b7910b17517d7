// A whole installation for end-to-end runs of the program: its folders, a SQLite database through
// ODBC with the configuration file that logs in to it, and a terminal simulator on a loopback
// address of its own at port 5010.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "odbc_fixture.h"
#include "test_support.h"

namespace kestrov::e2e {

// The program under test is the build's own `kestrov` unless KESTROV_E2E_PROGRAM names another:
// the program last, after whatever runs it, separated by ';' (a Windows build's Kestrov.exe
// under Wine: "/usr/lib/wine/wine64;build-win/Kestrov.exe").
std::vector<std::string> ProgramUnderTest();

// Whether the program under test is a Windows program (run under Wine).
bool WindowsProgram();

// What the program under test wrote to its console, with its platform's line end read back
// (test::ConsoleText; a Windows program writes text mode).
std::string ConsoleText(const test::ProgramResult& run);

// A column value as the tests state it ("NULL" for NULL).
inline std::string Value(const std::optional<std::string>& v) { return v.value_or("NULL"); }

// Whether one of the lines (of the log, say) is exactly `line`.
inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One write of the terminal's row as a trigger recorded it ("NULL" for NULL).
struct RowWrite {
  std::string status;
  std::string progress;
  std::string active;
  bool operator==(const RowWrite&) const = default;
};

class InstallationFixture {
 public:
  // Lays out the folders, the database (terminal row for `terminal`, installation version
  // 05.09, on SQLite a trigger that records every write of the row) and a configuration file
  // written by kestrov-ini. PostgreSQL needs the test server of the ctest fixture kestrov_pg.
  explicit InstallationFixture(kestrov::testing::DbKind kind = kestrov::testing::DbKind::kSqlite);
  ~InstallationFixture();

  const std::string& terminal() const { return terminal_; }
  const test::Installation& inst() const { return inst_; }
  const kestrov::testing::OdbcInstallation& db() const { return db_; }
  std::string dir() const { return dir_.path(); }
  // The archiver the program under test starts ("../zip", or "..\\zip.exe" for a Windows program:
  // a copy of the Windows test archiver that KESTROV_E2E_ARCHIVER names).
  std::string archiverPath() const;

  // Starts the simulator on the terminal's address with extra options; false when it did not
  // come up.
  bool StartSimulator(const std::vector<std::string>& options = {});
  void StopSimulator();
  std::string capture() const;  // the command-channel bytes the simulator received
  std::string simulatorLog() const;
  std::string storeDir() const { return dir_.path() + "/store"; }

  // Runs the program in the installation's working directory with `args` after the program name.
  // `whileRunning` as in test::RunProgram; `env` adds to the database's environment.
  test::ProgramResult Run(const std::vector<std::string>& args, bool dropClockPrivilege = false,
                          const std::function<void(int pid)>& whileRunning = {},
                          const std::map<std::string, std::string>& env = {});
  // Words that go in front of the program's command in the next runs (a shell that pipes its
  // output somewhere, say); empty: none.
  void SetLauncher(std::vector<std::string> words) { launcher_ = std::move(words); }
  // The usual arguments: user "tester", the terminal, typ, profile, source, schema *NONE.
  test::ProgramResult RunTyp(const std::string& typ, const std::string& profile = "x",
                             const std::string& source = "x", bool verbose = false);

  // The terminal's row: TrmDtd, TrmDbe, TrmDnm, TrmDtp, TrmDst, TrmDpg, TrmDac.
  kestrov::testing::OdbcConnection::Row TerminalRow();
  // Every write of the row (committed or not at the time), in order; SQLite only.
  std::vector<RowWrite> RowHistory();
  std::string Exec(const std::string& sql);

  // The log lines this run wrote (after the last start line), without their CR LF.
  std::vector<std::string> RunLog() const;
  // The log file as bytes.
  std::string LogBytes() const;

  // Writes the configuration file with the given plain values enciphered under `key`.
  void WriteConfig(const std::map<std::string, std::string>& values, const std::string& key);

 private:
  test::TempDir dir_;
  test::Installation inst_;
  kestrov::testing::OdbcInstallation db_;
  std::string terminal_;
  std::unique_ptr<test::BackgroundProcess> simulator_;
  std::vector<std::string> launcher_;
};

}  // namespace kestrov::e2e
