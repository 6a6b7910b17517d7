/*
 * Answers a command line that asks about the program instead of starting a run. A command line of
 * exactly one version or help word prints the version line or the help text through Print and
 * reports that it was answered. The help text is the usage line, built with Format under the
 * program name chosen per platform, followed by a fixed table of Typ values and result-code
 * classes. Any other command line returns false, and the caller goes on with a run.
 */
#include "driver/program_info.h"

#include <string_view>

#include "base/text.h"
#include "version.h"

namespace kestrov {

namespace {

#ifdef _WIN32
// On Windows the usage line names the executable with its extension, as a caller there types it.
constexpr char kProgramName[] = "Kestrov.exe";
#else
constexpr char kProgramName[] = "kestrov";
#endif

// The help text: the usage under the program's own name, one line per Typ, the result codes by
// class, and where to read more.
std::string HelpText() {
  // Only this first piece goes through Format, so its %s is the one format in the text; the table
  // is appended to the returned string as plain text, and a '%' in it would be printed as written.
  return Format("Aufrufsyntax :\n"
                "%s <User> <Terminalname> <Typ> <Profil> <QuellDatei> <Schema> [DebugFlag]\n",
                kProgramName) +
         "\n"
         "Typ  (Profil / QuellDatei)\n"
         "  1        Anwendungsprogramm laden (- / Programmdatei)\n"
         "  2        Kundendesign mit Zeitsteuerung laden (Name in der Downloadliste / Bild .bmp)\n"
         "  3, 4     interne / externe Praesentationen laden (Name / Moduldatei .exc)\n"
         "  5, 6     Welcomeboard / Newsboard laden (Name / Moduldatei .exc)\n"
         "  7        Laufband laden (Name / Moduldatei .exc)\n"
         "  50       alle Praesentationen des Terminals aus der Downloadliste laden (- / -)\n"
         "  20       Terminaluhr stellen (ddmmyyyyhhmiss oder *NOW / -)\n"
         "  21       Terminaluhr lesen (- / -)\n"
         "  22       Terminaluhr lesen, Uhr dieses Rechners danach stellen (max. Minuten / -)\n"
         "  30, 31   Terminal fragen, was es tut (31: Typ=1) (- / -)\n"
         "  40       Eintrag in die Systemdatenbank (DATA:STRING... oder DATA:INT... / -)\n"
         "  902-907  Praesentation der Art 2-7 loeschen (Name / -)\n"
         "  90       Praesentation ohne Art loeschen (Name / -)\n"
         "Schema *NONE: KAVRIMON. DebugFlag /D: Ablauf auf der Konsole.\n"
         "\n"
         "Ergebnis (Exit-Code; POSIX: nur die unteren 8 Bit, voll in KESTROV_RESULT_FILE):\n"
         "  0            erfolgreich\n"
         "  1            Aufruf abgewiesen (Parameter) oder Mandant nicht lesbar\n"
         "  98, 99       Terminalzeit unbrauchbar / keine Antwort oder Datei fehlt\n"
         "  100-999      unerwartete Antwort des Terminals (z. B. 530)\n"
         "  10000-11999  Verbindung (Windows-Sockets-Fehler, z. B. 10061 abgelehnt);\n"
         "               10004 Lauf abgebrochen, 10037 Terminal belegt\n"
         "  negativ      Datenbankfehler (Anmeldung: Fehler der Datenbank), -1/-99 Archivierer\n"
         "Vollstaendige Tabelle: man kestrov (EXIT STATUS), README.md (Exit codes).\n"
         "\n"
         "kestrov --version: Version dieses Programms.\n"
         "Mehr: man kestrov (Linux), README.md der Installation.\n";
}

}  // namespace

bool AnswerProgramQuestion(int argc, char** argv) {
  // argc counts the program name, so 2 means exactly one argument; "--help x" or "x --help" goes
  // on as a run.
  if (argc != 2) return false;
  const std::string_view word = argv[1];
  if (word == "--version" || word == "-V") {
    Print(VersionLine("kestrov") + "\n");
    return true;
  }
#ifdef _WIN32
  // "/?" asks for help only on Windows; on other systems it falls through and the word starts a
  // run.
  const bool windowsHelp = word == "/?";
#else
  const bool windowsHelp = false;
#endif
  if (word == "--help" || word == "-h" || windowsHelp) {
    Print(HelpText());
    return true;
  }
  return false;
}

}  // namespace kestrov
