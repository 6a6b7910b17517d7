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
  for (int code : {10049, 10050, 10051, 10060, 10061, 10064, 10065, 11001, 11002, 11004}) {
    EXPECT_TRUE(IsConnectFailure(code)) << code;
  }
  // 10053 also ends a send whose wait ran out in the middle of a transfer: the terminal may hold
  // part of it, and a retry would start over as if nothing had happened.
  for (int code : {0, 1, 99, 530, 10004, 10037, 10053, 10054, -1}) {
    EXPECT_FALSE(IsConnectFailure(code)) << code;
  }
}

}  // namespace
}  // namespace kestrov
