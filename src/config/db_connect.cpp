#include "config/db_connect.h"
namespace kestrov {
int DbConnect(RunContext&) { return 0; }
}  // namespace kestrov
