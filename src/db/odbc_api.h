// The ODBC headers, in the order each platform needs them. Only src/db includes this file; the
// rest of the program sees no ODBC types.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <sql.h>
#include <sqlext.h>
