#include <cstdlib>
#include <string>

#include "platform/odbc_setup.h"

namespace kestrov::platform {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string OdbcSetupPlaces() {
  // unixODBC reads system data sources and drivers from ODBCSYSINI's folder (Debian's build:
  // /etc without it), user data sources from ODBCINI (~/.odbc.ini without it).
  const std::string systemFolder = Variable("ODBCSYSINI");
  const std::string userFile = Variable("ODBCINI");
  const std::string folder = systemFolder.empty() ? "/etc" : systemFolder;
  std::string text =
      systemFolder.empty() ? "ODBCSYSINI nicht gesetzt" : "ODBCSYSINI=" + systemFolder;
  text += " (" + folder + "/odbc.ini, " + folder + "/odbcinst.ini), ";
  if (userFile.empty()) {
    const std::string home = Variable("HOME");
    text += "ODBCINI nicht gesetzt (" + (home.empty() ? std::string("~") : home) + "/.odbc.ini)";
  } else {
    text += "ODBCINI=" + userFile;
  }
  return text;
}

}  // namespace kestrov::platform
