#include "config/db_connect.h"

#include <build_settings.h>

#include "config/cipher.h"
#include "config/ini_file.h"
#include "config/login_entries.h"
#include "db/sql_hlp.h"
#include "base/comm_log.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/odbc_setup.h"

namespace kestrov {

namespace {

// The program always looks up by key alone: no group, number 0.
void LookUp(const std::string& configPath, const BlowfishState& schedule, const char* key,
            std::string& field) {
  IniEntry entry = GetIniEntry("", key, 0, configPath, schedule);
  field = entry.value;
}

}  // namespace

DbLogin::~DbLogin() {
  SecureWipe(user);
  SecureWipe(password);
  SecureWipe(dbSystem);
  SecureWipe(net8);
}

void ReadDbLogin(const std::string& configPath, DbLogin& login) {
  SecureWipe(login.user);
  SecureWipe(login.password);
  SecureWipe(login.dbSystem);
  SecureWipe(login.net8);
  // One key schedule for the four lookups; it wipes itself when the login is read.
  BlowfishState schedule;
  BlowfishInit(schedule, settings::kConfigKey);
  LookUp(configPath, schedule, kIniKeyLogin, login.user);
  LookUp(configPath, schedule, kIniKeyPassword, login.password);
  LookUp(configPath, schedule, kIniKeyDbSystem, login.dbSystem);
  std::string net8;
  LookUp(configPath, schedule, kIniKeyNet8, net8);
  // Longer values would not have fitted the fields of the installation's other tools; cut them
  // rather than let them through in full.
  if (login.user.size() > kMaxLoginUser) login.user.resize(kMaxLoginUser);
  if (login.password.size() > kMaxLoginPassword) login.password.resize(kMaxLoginPassword);
  if (login.dbSystem.size() > kMaxDbSystemName) login.dbSystem.resize(kMaxDbSystemName);
  if (net8.size() >= kMinNet8Alias && net8.size() <= kMaxNet8Alias) login.net8 = net8;
  SecureWipe(net8);
}

std::string DbConnectFailureText(int code, const DbLogin& login, bool verbose) {
  std::string text = Format("Datenbankverbindung fehlgeschlagen, Fehler: %d\n", code);
  if (verbose) {
    text += Format("DBSys   : %s\nUser    : %s\nPasswort: %s\nNet8    : %s\nSchema  : %s\n",
                   login.dbSystem.c_str(), login.user.c_str(), "********",
                   login.net8.c_str(), "Kavrimon");
  }
  return text;
}

int DbConnect(RunContext& ctx) { return DbConnect(ctx, platform::NativePath(kConfigFilePath)); }

int DbConnect(RunContext& ctx, const std::string& configPath) {
  // Without the file the login fails for want of a data source; say why first (a program started
  // in another working directory than the installation's is the usual cause).
  std::string reason;
  if (platform::RegularFileSize(configPath, &reason) < 0) {
    const std::string text = "Konfigurationsdatei " + configPath + " nicht gefunden!!";
    Print(text + "\n");
    WriteCommLog(ctx.log, text);
  }
  DbLogin login;
  ReadDbLogin(configPath, login);
  ToUpperInPlace(ctx.schema);
  int code = SQL_Connect(ctx, login.user, login.password, login.net8, ctx.schema);
  if (code == 0) return 0;
  std::string report = DbConnectFailureText(code, login, ctx.verbose);
  Print(report);
  SecureWipe(report);
  // The driver manager knows no data source of that name: a program started without the
  // installation's ODBC settings (ODBCSYSINI, ODBCINI) is the usual cause, so name where it read.
  if (SQL_LastDiagnostic(ctx).state == kSqlStateNoDataSource) {
    const std::string text = "ODBC-Datenquelle \"" + LogSafe(login.net8) +
                             "\" nicht gefunden, gelesen: " + LogSafe(platform::OdbcSetupPlaces());
    Print(text + "\n");
    WriteCommLog(ctx.log, text);
  }
  return code;
}

}  // namespace kestrov
