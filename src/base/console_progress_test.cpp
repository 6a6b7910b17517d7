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
  EXPECT_EQ(OutcomeLine(10061, "127.0.0.1"), "Ergebnis 10061: Verbindung abgelehnt (127.0.0.1)");
  EXPECT_EQ(OutcomeLine(0, "term01"), "Ergebnis 0: erfolgreich (term01)");
  EXPECT_EQ(OutcomeLine(1, ""),
            "Ergebnis 1: Aufruf abgewiesen (Parameter) oder Mandant nicht lesbar");
  // A name from the command line cannot break the line.
  EXPECT_EQ(OutcomeLine(530, "a\r\nb"), "Ergebnis 530: unerwartete Antwort des Terminals (a??b)");
}

}  // namespace
}  // namespace kestrov
