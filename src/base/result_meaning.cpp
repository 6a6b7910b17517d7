#include "base/result_meaning.h"

#include "base/text.h"

namespace kestrov {

namespace {

// Whether a run that ended with a code never sent its terminal a byte: the connection was never
// made. Only such a run may be started again as if nothing had happened.
enum Reached : bool { kMaybeReached = false, kNeverReached = true };

struct Meaning {
  int code;
  const char* text;
  Reached reached = kMaybeReached;
};

// One line per code that the README's exit-code table names on its own. A wait that ran out
// (10053) ends a connect and a send alike, so the terminal may have had part of a transfer.
constexpr Meaning kMeanings[] = {
    {0, "erfolgreich"},
    {1, "Aufruf abgewiesen (Parameter) oder Mandant nicht lesbar"},
    {98, "Terminalzeit unbrauchbar oder Hostuhr nicht gestellt"},
    {99, "keine Antwort vom Terminal oder Uebertragungsdatei fehlt"},
    {1403, "Profil nicht in der Downloadliste"},
    {-1, "Archivierer nicht gestartet oder Datenbankfehler"},
    {-99, "Archivierer-Zeitueberschreitung"},
    {-99999, "Datenbankanmeldung fehlgeschlagen"},
    {10004, "Lauf abgebrochen (Stopp-Anforderung)"},
    {10037, "Terminal belegt (anderer Lauf)"},
    {10049, "Adresse nicht verfuegbar", kNeverReached},
    {10050, "Netz ausgefallen", kNeverReached},
    {10051, "Netz nicht erreichbar", kNeverReached},
    {10053, "Verbindung abgebrochen oder Zeitueberschreitung"},
    {10054, "Verbindung vom Terminal zurueckgesetzt"},
    {10060, "Zeitueberschreitung beim Verbindungsaufbau", kNeverReached},
    {10061, "Verbindung abgelehnt", kNeverReached},
    {10064, "Terminal ausgeschaltet", kNeverReached},
    {10065, "Terminal nicht erreichbar", kNeverReached},
    {11001, "Terminal nicht gefunden", kNeverReached},
    {11002, "Namensaufloesung voruebergehend fehlgeschlagen", kNeverReached},
    {11004, "Terminalname ohne Adresse", kNeverReached},
    {kResultNotStarted, "nicht gestartet (Flottenlauf beendet)"},
    {kResultWithoutCode, "Lauf ohne Ergebniscode beendet"},
    {kResultProgramNotRun, "Programm konnte nicht gestartet werden"},
};

// An archiver that a signal ended exits, as a shell reports it, with 128 + the signal (POSIX
// signals run from 1 to 64); no terminal reply lies in this range.
constexpr int kFirstSignalExit = 128 + 1;
constexpr int kLastSignalExit = 128 + 64;

}  // namespace

std::string ResultMeaning(int resultCode, ResultCause cause) {
  switch (cause) {
    case ResultCause::kArgumentRejected:
      return "Aufruf abgewiesen (Parameter)";
    case ResultCause::kTenantKeysUnreadable:
      return "Mandant des Terminals nicht lesbar";
    case ResultCause::kListEntryRefused:
      return "Eintrag der Downloadliste uebergangen (Name ungueltig)";
    case ResultCause::kLoginRefused:
      return "Anmeldung vom Terminal abgewiesen";
    case ResultCause::kCodeOnly:
      break;
  }
  for (const Meaning& meaning : kMeanings) {
    if (meaning.code == resultCode) return meaning.text;
  }
  if (resultCode >= kFirstSignalExit && resultCode <= kLastSignalExit)
    return Format("Archivierer durch Signal %d beendet", resultCode - 128);
  if (resultCode >= 100 && resultCode <= 999) return "unerwartete Antwort des Terminals";
  if (resultCode >= 10000 && resultCode <= 11999) return "Socket-Fehler";
  if (resultCode < 0) return "Datenbankfehler";
  if (resultCode > 1) return "Profil konnte nicht erzeugt werden";
  return "unbekanntes Ergebnis";
}

bool IsConnectFailure(int resultCode) {
  for (const Meaning& meaning : kMeanings) {
    if (meaning.code == resultCode) return meaning.reached == kNeverReached;
  }
  return false;
}

}  // namespace kestrov
