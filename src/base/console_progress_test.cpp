// The texts a person watching the console reads: the progress bar's states and the closing line.
#include "base/console_progress.h"

#include <gtest/gtest.h>

namespace kestrov {
namespace {

TEST(ConsoleText, ProgressLineStates) {
  struct Case {
    int64_t sent;
    int64_t total;
    double seconds;
    const char* line;
  };
  const Case cases[] = {
      {0, 70000, 0.0, "  0% [                    ]  0 Bytes von 68,4 KiB"},
      {35000, 70000, 0.05, " 50% [##########          ]  34,2 KiB von 68,4 KiB"},
      {70000, 70000, 0.5, "100% [####################]  68,4 KiB von 68,4 KiB  136,7 KiB/s"},
      {3 * 1048576LL, 200 * 1048576LL, 1.0,
       "  1% [                    ]  3,0 MiB von 200,0 MiB  3,0 MiB/s"},
      // A file that grew while it was sent never shows more than 100%; an empty file is done.
      {900, 512, 1.0, "100% [####################]  900 Bytes von 512 Bytes  900 Bytes/s"},
      {0, 0, 0.0, "100% [####################]  0 Bytes von 0 Bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressLine(c.sent, c.total, c.seconds), c.line) << c.sent << "/" << c.total;
  }
}

TEST(ConsoleText, OutcomeLineNamesCodeMeaningAndTerminal) {
  const ResultNote none;
  const ResultNote refused{10061, ResultCause::kCodeOnly, "Adresse 10.1.2.4 Port 5010"};
  const ResultNote login{530, ResultCause::kLoginRefused, "Antwort auf PASS"};
  const ResultNote rejected{1, ResultCause::kArgumentRejected, ""};
  struct Case {
    int code;
    const char* terminal;
    const ResultNote& note;
    const char* line;
  };
  const Case cases[] = {
      {10061, "127.0.0.1", none, "Ergebnis 10061: Verbindung abgelehnt (127.0.0.1)"},
      {0, "term01", none, "Ergebnis 0: erfolgreich (term01)"},
      {1, "", none, "Ergebnis 1: Aufruf abgewiesen (Parameter) oder Mandant nicht lesbar"},
      {10061, "kasse-04", refused,
       "Ergebnis 10061: Verbindung abgelehnt (kasse-04, Adresse 10.1.2.4 Port 5010)"},
      {530, "term01", login,
       "Ergebnis 530: Anmeldung vom Terminal abgewiesen (term01, Antwort auf PASS)"},
      {1, "", rejected, "Ergebnis 1: Aufruf abgewiesen (Parameter)"},
      // A note about another code than the run's result says nothing: a run stopped after the
      // terminal refused its login ends with the stop.
      {10004, "term01", login, "Ergebnis 10004: Lauf abgebrochen (Stopp-Anforderung) (term01)"},
      // A name from the command line cannot break the line.
      {530, "a\r\nb", none, "Ergebnis 530: unerwartete Antwort des Terminals (a??b)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutcomeLine(c.code, c.terminal, c.note), c.line) << c.code << " " << c.terminal;
  }
}

}  // namespace
}  // namespace kestrov
