// The meanings a person reads for a result code, and which codes count as "terminal not
// reached".
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/result_meaning.h"

namespace kestrov {
namespace {

// Codes without a line of their own are named by their class; the stop request and a terminal
// held by another run must never read as a socket failure worth retrying.
TEST(ResultMeaning, NamesTheCodeOrItsClass) {
  struct Case {
    int code;
    const char* meaning;
  };
  const Case cases[] = {
      {530, "unerwartete Antwort des Terminals"},
      {120, "unerwartete Antwort des Terminals"},
      {10107, "Socket-Fehler"},
      {-2421, "Datenbankfehler"},
      {12, "Profil konnte nicht erzeugt werden"},
      {10004, "Lauf abgebrochen (Stopp-Anforderung)"},
      {10037, "Terminal belegt (anderer Lauf)"},
      // An archiver killed by SIGKILL (out of memory, an operator) is no reply of the terminal.
      {137, "Archivierer durch Signal 9 beendet"},
      {143, "Archivierer durch Signal 15 beendet"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultMeaning(c.code), c.meaning) << c.code;
}

// Result 1 has several causes; a run that knows which names it, and the code alone (the fleet's
// report) keeps a meaning of its own, distinct from each.
TEST(ResultMeaning, CauseNamesWhatTheCodeLeavesOpen) {
  const std::set<std::string> meanings = {
      ResultMeaning(1),
      ResultMeaning(1, ResultCause::kArgumentRejected),
      ResultMeaning(1, ResultCause::kTenantKeysUnreadable),
      ResultMeaning(1, ResultCause::kListEntryRefused),
  };
  EXPECT_EQ(meanings.size(), 4u);
  EXPECT_EQ(ResultMeaning(530, ResultCause::kLoginRefused), "Anmeldung vom Terminal abgewiesen");
  EXPECT_NE(ResultMeaning(530, ResultCause::kLoginRefused), ResultMeaning(530));
}

TEST(ResultMeaning, ConnectFailuresAreThoseThatNeverReachedTheTerminal) {
  for (int code : {10053, 10060, 10061, 10065, 11001}) EXPECT_TRUE(IsConnectFailure(code)) << code;
  for (int code : {0, 1, 99, 137, 530, 10004, 10037, 10054, -1})
    EXPECT_FALSE(IsConnectFailure(code)) << code;
}

}  // namespace
}  // namespace kestrov
