// Where this system's ODBC driver manager looks for data sources, for a person who must set them
// up: a login that finds no data source names the places it read.
#pragma once

#include <string>

namespace kestrov::platform {

// The variables and files the driver manager reads data sources and drivers from, as one line
// of text. POSIX (unixODBC): "ODBCSYSINI=<dir> (<dir>/odbc.ini, <dir>/odbcinst.ini), ODBCINI=
// <file>", each variable that is not set as "<name> nicht gesetzt" with the file read in its
// place (/etc/odbc.ini, /etc/odbcinst.ini; ~/.odbc.ini). Windows: the registry's data sources.
std::string OdbcSetupPlaces();

}  // namespace kestrov::platform
