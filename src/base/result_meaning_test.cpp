// The meanings a person reads for a result code, and which codes count as "terminal not
// reached".
#include <gtest/gtest.h>

#include "base/result_meaning.h"

namespace kestrov {
namespace {

TEST(ResultMeaning, NamesTheCodeOrItsClass) {
  struct Case {
    int code;
    const char* meaning;
  };
  const Case cases[] = {
      {0, "erfolgreich"},
      {10061, "Verbindung abgelehnt"},
      {10004, "Lauf abgebrochen (Stopp-Anforderung)"},
      {530, "unerwartete Antwort des Terminals"},
      {10107, "Socket-Fehler"},
      {-2421, "Datenbankfehler"},
      {-99, "Archivierer-Zeitueberschreitung"},
      {12, "Profil konnte nicht erzeugt werden"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultMeaning(c.code), c.meaning) << c.code;
}

TEST(ResultMeaning, ConnectFailuresAreThoseThatNeverReachedTheTerminal) {
  for (int code : {10053, 10060, 10061, 10065, 11001}) EXPECT_TRUE(IsConnectFailure(code)) << code;
  for (int code : {0, 1, 99, 530, 10004, 10037, 10054, -1}) EXPECT_FALSE(IsConnectFailure(code)) << code;
}

}  // namespace
}  // namespace kestrov
