#include "db/kestrov_sql.h"
#include "db/sql_hlp.h"
namespace kestrov {
int SQL_Update_TrmStart(RunContext&, const std::string&, const std::string&, const std::string&,
                        const std::string&, int16_t) { return kSqlNotConnected; }
int SQL_Update_TrmStatus(RunContext&, const std::string&, const std::string&, int32_t, int16_t) {
  return kSqlNotConnected;
}
int SQL_Update_TrmEnde(RunContext&, const std::string&, const std::string&) { return kSqlNotConnected; }
int SQL_Select_Mandant(RunContext&, const std::string&) { return 0; }
}  // namespace kestrov
