/*
 * Returns German text naming where in the registry ODBC data sources are kept.
 */
#include <string>

#include "platform/odbc_setup.h"

namespace kestrov::platform {

std::string OdbcSetupPlaces() {
  return "ODBC-Datenquellen der Registrierung (HKEY_CURRENT_USER und HKEY_LOCAL_MACHINE, "
         "Schluessel SOFTWARE\\ODBC\\ODBC.INI)";
}

}  // namespace kestrov::platform
