#include "db/sql_hlp.h"
namespace kestrov {
void SqlSessionDeleter::operator()(SqlSession*) const {}
int SQL_Connect(RunContext&, const std::string&, const std::string&, const std::string&,
                const std::string&) { return 0; }
int SQL_Commit(RunContext&) { return 0; }
std::string& RTrim(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}
}  // namespace kestrov
