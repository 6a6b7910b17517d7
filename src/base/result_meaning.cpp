#include "base/result_meaning.h"

#include "base/text.h"

namespace kestrov {

namespace {

struct Meaning {
  int code;
  const char* text;
};

// One line per code that the README's exit-code table names on its own.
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
    {10049, "Adresse nicht verfuegbar"},
    {10050, "Netz ausgefallen"},
    {10051, "Netz nicht erreichbar"},
    {10053, "Verbindung abgebrochen oder Zeitueberschreitung"},
    {10054, "Verbindung vom Terminal zurueckgesetzt"},
    {10060, "Zeitueberschreitung beim Verbindungsaufbau"},
    {10061, "Verbindung abgelehnt"},
    {10064, "Terminal ausgeschaltet"},
    {10065, "Terminal nicht erreichbar"},
    {11001, "Terminal nicht gefunden"},
    {11002, "Namensaufloesung voruebergehend fehlgeschlagen"},
    {11004, "Terminalname ohne Adresse"},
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
  switch (resultCode) {
    case 10049:  // address not available
    case 10050:  // network down
    case 10051:  // network unreachable
    case 10053:  // the connect wait ran out (or the connection was aborted)
    case 10060:  // timed out
    case 10061:  // refused
    case 10064:  // host down
    case 10065:  // host unreachable
    case 11001:  // host not found
    case 11002:  // resolver: try again
    case 11004:  // the name has no address
      return true;
    default:
      return false;
  }
}

}  // namespace kestrov
