// The database login from the installation's configuration file.
#pragma once

#include <string>

#include "base/run_context.h"

namespace kestrov {

inline constexpr char kConfigFilePath[] = "..\\..\\Files\\Quarvelon.Ini";

// The login as read from the configuration file, deciphered. Wiped when it goes out of scope.
struct DbLogin {
  std::string user;
  std::string password;
  std::string dbSystem;
  std::string net8;

  DbLogin() = default;
  ~DbLogin();
  DbLogin(const DbLogin&) = delete;
  DbLogin& operator=(const DbLogin&) = delete;
};

// Looks up LOGIN, PASS, DB_SYSTEM and NET8 in this order in the file at `configPath` (as this
// system spells it), each lookup reading the file anew. A missing file or entry leaves its field
// empty. The user and password are cut to 199 characters and the database system name to 40;
// the network alias is taken only when it has 1 to 41 characters.
void ReadDbLogin(const std::string& configPath, DbLogin& login);

// The failure report of a login: the code line, and with `verbose` the five detail lines, which
// show the password as "********" and always the schema "Kavrimon".
std::string DbConnectFailureText(int code, const DbLogin& login, bool verbose);

// Reads the login from the configuration file, upper-cases the run's schema in place and logs in
// with it. Returns 0, or the failed login's code (the failure report goes to standard output).
// A configuration file that is missing (or no readable regular file) is named on the console and
// in the log ("Konfigurationsdatei <path> nicht gefunden!!") before the login is tried.
int DbConnect(RunContext& ctx);
// The same with the configuration file at `configPath`, spelled as this system spells paths.
int DbConnect(RunContext& ctx, const std::string& configPath);

}  // namespace kestrov
