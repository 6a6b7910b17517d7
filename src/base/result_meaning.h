// What a run's result code means, for a person: the console's closing line and the fleet
// runner's summary and report read it from here, so that both say what the README's exit-code
// table says.
#pragma once

#include <string>

namespace kestrov {

// Codes the fleet runner reports for a terminal whose run left no result code of its own. The
// one-shot program never ends with any of them.
inline constexpr int kResultNotStarted = -100001;      // the fleet runner started no run for it
inline constexpr int kResultWithoutCode = -100002;     // the run ended without writing its code
inline constexpr int kResultProgramNotRun = -100003;   // the program could not be started

// What a run knows of its result beyond the code, where one code has several causes.
enum class ResultCause {
  kCodeOnly,              // nothing beyond the code
  kArgumentRejected,      // 1: the command line was rejected
  kTenantKeysUnreadable,  // 1: the terminal's tenant keys could not be read
  kListEntryRefused,      // 1: Typ 50 passed over an entry of the download list for its name
  kLoginRefused,          // the terminal answered USER or PASS with this code
};

// The meaning of a result code in a few German words (ASCII, as the console texts spell
// umlauts), e.g. "Verbindung abgelehnt" for 10061. Every code has one: codes without a line of
// their own are named by their class ("unerwartete Antwort des Terminals" for a three-digit
// reply, "Socket-Fehler" for another Windows Sockets number, "Datenbankfehler" for a negative
// database code, ...). A cause other than kCodeOnly names the cause instead of the class.
std::string ResultMeaning(int resultCode, ResultCause cause = ResultCause::kCodeOnly);

// True for the codes of a connection that could not be made at all (the terminal was not
// reached): refused, timed out, unreachable host or network, a name that did not resolve. A run
// that ended so never talked to its terminal, and may be started again.
bool IsConnectFailure(int resultCode);

}  // namespace kestrov
