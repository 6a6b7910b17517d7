/*
 * Draws a transfer's progress bar and a run's result line on standard error. ConsoleProgress
 * rewrites one line in place, starting with CR, at most every 200 ms unless the update is final,
 * and ends it with a newline once anything was drawn, its destructor included; it stays silent
 * when the console is no terminal or the run is verbose. PrintOutcome first breaks the line when
 * output left it mid-line.
 */
#include "base/console_progress.h"

#include <cstdio>

#include "base/result_meaning.h"
#include "base/text.h"
#include "platform/console.h"

namespace kestrov {

namespace {

constexpr int kBarWidth = 20;
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

void ToStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Bytes as a person reads them, with a decimal comma as the console's other texts would write it.
std::string Amount(double bytes) {
  const char* unit = "Bytes";
  if (bytes >= 1024.0 * 1024.0 * 1024.0) {
    bytes /= 1024.0 * 1024.0 * 1024.0;
    unit = "GiB";
  } else if (bytes >= 1024.0 * 1024.0) {
    bytes /= 1024.0 * 1024.0;
    unit = "MiB";
  } else if (bytes >= 1024.0) {
    bytes /= 1024.0;
    unit = "KiB";
  } else {
    // Below 1024 bytes the count is whole, so there is no decimal point to turn into a comma.
    return Format("%.0f %s", bytes, unit);
  }
  std::string text = Format("%.1f %s", bytes, unit);
  // For example 1536 bytes gives "1.5 KiB", written as "1,5 KiB".
  if (size_t dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  return text;
}

}  // namespace

std::string ProgressLine(int64_t sent, int64_t total, double elapsedSeconds) {
  // A total of zero or less reads as finished.
  int percent = 100;
  if (total > 0) {
    // Whole percents, and never past 100 even for a file that grew while it was sent.
    percent = sent >= total ? 100 : static_cast<int>(sent * 100 / total);
  }
  // For example 57 percent fills 57 * 20 / 100 = 11 of the 20 cells, leaving 9 blanks.
  const int filled = percent * kBarWidth / 100;
  std::string line = Format("%3d%% [", percent);
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(kBarWidth - filled), ' ');
  line += "]  " + Amount(static_cast<double>(sent)) + " von " + Amount(static_cast<double>(total));
  // Under a tenth of a second the rate would rest on too short a time, so it is left out.
  if (elapsedSeconds >= 0.1)
    line += "  " + Amount(static_cast<double>(sent) / elapsedSeconds) + "/s";
  return line;
}

std::string OutcomeLine(int resultCode, const std::string& terminalName, const ResultNote& note) {
  // The note belongs to the run only while its code matches the result shown; otherwise the
  // meaning comes from the code alone.
  const bool noted = note.code == resultCode;
  std::string line = Format("Ergebnis %d: ", resultCode) +
                     ResultMeaning(resultCode, noted ? note.cause : ResultCause::kCodeOnly);
  std::string about = LogSafe(terminalName);
  if (noted && !note.where.empty()) about += (about.empty() ? "" : ", ") + LogSafe(note.where);
  if (!about.empty()) line += " (" + about + ")";
  return line;
}

void PrintOutcome(const RunContext& ctx, int resultCode) {
  if (!ctx.consoleIsTerminal) return;
  const bool sharesTheLine = !ConsoleAtLineStart() && platform::StandardOutputIsTerminal();
  ToStandardError((sharesTheLine ? "\n" : "") +
                  OutcomeLine(resultCode, ctx.terminalName, ctx.resultNote) + "\n");
}

ConsoleProgress::ConsoleProgress(const RunContext& ctx, int64_t total)
    : active_(ctx.consoleIsTerminal && !ctx.verbose),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

ConsoleProgress::~ConsoleProgress() { EndLine(); }

void ConsoleProgress::EndLine() {
  if (drawn_) ToStandardError("\n");
  drawn_ = false;
}

void ConsoleProgress::Update(int64_t sent, bool done) {
  if (!active_) return;
  const auto now = std::chrono::steady_clock::now();
  // A final update and the first one are always drawn; others wait out the redraw interval.
  if (!done && drawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  drawn_ = true;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // Blanks after the text wipe what a longer earlier state left on the line.
  ToStandardError("\r" + ProgressLine(sent, total_, elapsed) + "    ");
}

}  // namespace kestrov
