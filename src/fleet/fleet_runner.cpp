#include "fleet/fleet_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <system_error>
#include <thread>

#include "base/result_meaning.h"
#include "base/run_arguments.h"
#include "base/text.h"
#include "db/sql_hlp.h"
#include "fleet/fleet_html.h"
#include "fleet/fleet_report.h"
#include "fleet/name_encoding.h"
#include "fleet/fleet_summary.h"
#include "fleet/terminal_list.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"

namespace kestrov::fleet {

namespace {

using Clock = std::chrono::steady_clock;
using platform::ChildSet;

// How long running children get to end on their own after a stop was passed on to them; they
// end at their next wait for the terminal, so this is only a bound for one that does not.
constexpr auto kStopGrace = std::chrono::seconds(60);
// How often the progress line in place is redrawn while nothing ends.
constexpr int kProgressTickMs = 500;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The folder of this fleet run's result and console files: its own, so that fleets side by side
// never share a file; removed with its files at the end. It holds a lock while its fleet lives: a
// fleet that starts removes the folders of killed fleets, whose locks it can take.
class RunFolder {
 public:
  bool Create(std::string& error) {
    std::error_code failed;
    const std::filesystem::path base = std::filesystem::temp_directory_path(failed);
    if (failed) {
      error = "no folder for temporary files: " + failed.message();
      return false;
    }
    // The runs get their files' paths as the installation's text.
    if (platform::NativeText(base).empty()) {
      error = "the folder for temporary files has a name the runs cannot take";
      return false;
    }
    platform::RemoveAbandonedFolders(platform::NativeText(base), kPrefix, kOwnerLockName);
    std::random_device random;
    for (int attempt = 0; attempt < 20; ++attempt) {
      const std::filesystem::path candidate =
          base / Format("%s%ld-%08x", kPrefix, platform::ThisProcessId(),
                        static_cast<unsigned>(random()));
      if (std::filesystem::create_directory(candidate, failed)) {
        path_ = candidate;
        ownerLock_ = platform::HeldLock(platform::LockAsOwner(platform::NativeText(path_), kOwnerLockName));
        return true;
      }
    }
    error = "cannot create a folder under " + platform::NativeText(base) + ": " + failed.message();
    return false;
  }
  ~RunFolder() {
    // Released first: Windows keeps a folder whose file is open.
    ownerLock_ = platform::HeldLock();
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string File(std::size_t slot, const char* suffix) const {
    return platform::NativeText(path_ / (std::to_string(slot) + suffix));
  }

  static constexpr char kPrefix[] = "kestrov-fleet-";
  // No run's file is named so: theirs are named by slot number.
  static constexpr char kOwnerLockName[] = "owner.lck";

 private:
  std::filesystem::path path_;
  platform::HeldLock ownerLock_;
};

// The full result code a run wrote, or nullopt when it wrote none.
std::optional<int> ReadResultFile(const std::string& path) {
  std::ifstream in(platform::PathOf(path), std::ios::binary);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return AtoiValue(text);
}

// What a run printed: all of it when short, else its beginning and end (ConsoleForReport keeps
// no more), without reading a long trace whole.
std::string ReadConsoleFile(const std::string& path) {
  std::ifstream in(platform::PathOf(path), std::ios::binary | std::ios::ate);
  if (!in) return std::string();
  const std::streamoff size = in.tellg();
  if (size <= 0) return std::string();
  auto readAt = [&in](std::streamoff offset, std::size_t length) {
    std::string bytes(length, '\0');
    in.seekg(offset);
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  };
  const auto whole = static_cast<std::size_t>(size);
  if (whole <= kConsoleLimit) return readAt(0, whole);
  // Enough of both ends, with the middle replaced by one byte that marks the cut.
  std::string ends = readAt(0, kConsoleLimit);
  ends += '\n';
  ends += readAt(size - static_cast<std::streamoff>(kConsoleLimit), kConsoleLimit);
  return ends;
}

// Standard error: one line rewritten in place on a console, else one line per finished run.
class Progress {
 public:
  explicit Progress(std::size_t total)
      : total_(total), inPlace_(platform::StandardErrorIsTerminal()), begin_(Clock::now()) {}
  bool inPlace() const { return inPlace_; }

  void Finished(const RunRecord& record) {
    if (inPlace_) return;
    std::string line = Format("%s  %d  %.1f s\n", LogSafe(record.terminal).c_str(), record.result,
                              record.seconds);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }

  void Draw(std::size_t done, std::size_t failed, std::size_t running, std::size_t waiting,
            double retryWaitSeconds) {
    if (!inPlace_) return;
    std::string line = FleetProgressLine(done, failed, running, waiting, total_,
                                         SecondsBetween(begin_, Clock::now()), retryWaitSeconds);
    const std::size_t width = line.size();
    if (line.size() < drawn_) line.append(drawn_ - line.size(), ' ');
    drawn_ = width;
    std::fputs(("\r" + line).c_str(), stderr);
    std::fflush(stderr);
  }

  void End() {
    if (inPlace_ && drawn_ > 0) std::fputs("\n", stderr);
  }

 private:
  std::size_t total_;
  bool inPlace_;
  Clock::time_point begin_;
  std::size_t drawn_ = 0;
};

struct Terminal {
  int attempts = 0;
  int lastResult = kResultNotStarted;
  std::chrono::system_clock::time_point firstStart;
  Clock::time_point firstStartSteady;
  std::vector<double> restarts;  // seconds after the first start, one per further attempt
  std::string console;
  std::optional<bool> recorded;
};

struct Running {
  std::size_t index = 0;
  std::size_t slot = 0;
};

class FleetRun {
 public:
  FleetRun(const FleetPlan& plan, const RunFolder& folder, std::ofstream* report)
      : plan_(plan),
        folder_(folder),
        report_(report),
        progress_(plan.terminals.size()),
        terminals_(plan.terminals.size()),
        canaries_(std::min<std::size_t>(static_cast<std::size_t>(plan.canary), plan.terminals.size())),
        typ_(TypOfArgument(plan.runArguments.at(1))) {
    for (std::size_t i = 0; i < plan.terminals.size(); ++i) {
      if (plan.refused.count(i) == 0) pending_.push_back(i);
    }
  }

  // Runs every terminal as far as the limits let it. 0 when every run succeeded, else 1; 2 when
  // the report or the summary could not be written (`error` says why).
  int Run(std::string& error) {
    const Clock::time_point begin = Clock::now();
    // Names no run would take are settled first, in list order.
    for (const auto& [index, reason] : plan_.refused) Final(index);
    bool stopPassedOn = false;
    Clock::time_point stopDeadline{};
    while (true) {
      if (platform::InterruptRequested() && !stopPassedOn) {
        stopPassedOn = true;
        halted_ = true;
        stopDeadline = Clock::now() + kStopGrace;
        for (const auto& [id, run] : running_) children_.RequestStop(id);
      }
      if (!halted_) StartWhatMayStart();
      if (running_.empty() && (halted_ || (pending_.empty() && retries_.empty()))) break;
      progress_.Draw(done_, summary_.failed(), running_.size(), retries_.size(), RetryWaitSeconds());

      int timeoutMs = progress_.inPlace() ? kProgressTickMs : -1;
      if (!retries_.empty() && !halted_) {
        const auto next = std::min_element(retries_.begin(), retries_.end())->first;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        const int untilRetry = static_cast<int>(std::clamp<long long>(ms, 0, 3600000));
        timeoutMs = timeoutMs < 0 ? untilRetry : std::min(timeoutMs, untilRetry);
      }
      if (stopPassedOn) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(stopDeadline - Clock::now()).count();
        if (ms <= 0) {
          for (const auto& [id, run] : running_) children_.Kill(id, platform::ProcessOutcome::kInterrupted);
        }
        timeoutMs = static_cast<int>(std::clamp<long long>(ms, 0, 1000));
      }
      if (running_.empty()) {
        // Only retries wait for their time: sleep in short steps, so that a stop is seen at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(timeoutMs, 0, 100)));
        continue;
      }
      for (const ChildSet::Ended& ended : children_.Wait(timeoutMs, !stopPassedOn)) Ended(ended);
    }
    // Whatever was not started or waits for another attempt ends here.
    for (const auto& [when, index] : retries_) Final(index);
    for (std::size_t index : pending_) Final(index);
    CloseReport();
    progress_.End();
    std::string text = summary_.Text(SecondsBetween(begin, Clock::now()));
    errno = 0;
    const bool summaryWritten = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                                std::fflush(stdout) == 0;
    if (!summaryWritten || !reportError_.empty()) {
      error = reportError_;
      if (!summaryWritten) {
        if (!error.empty()) error += "; ";
        error += "the summary could not be written to standard output: " + ErrnoText();
      }
      return 2;
    }
    return summary_.failed() == 0 ? 0 : 1;
  }

  // Every terminal's record in the order their outcomes settled (kept only for a page).
  const std::vector<RunRecord>& pictured() const { return pictured_; }
  const std::vector<std::vector<double>>& restarts() const { return restarts_; }

 private:
  static std::string ErrnoText() {
    return errno != 0 ? std::generic_category().message(errno) : std::string("a short write");
  }

  // Ends the report: its last bytes out and the file closed; a failure is kept for the end.
  void CloseReport() {
    if (report_ == nullptr) return;
    errno = 0;
    report_->close();
    if (report_->fail() && reportError_.empty()) ReportFailed();
  }

  void ReportFailed() {
    reportError_ = "the report " + plan_.reportPath + " could not be written: " + ErrnoText();
  }

  // Seconds until the last terminal waiting for another attempt is due; 0 when none waits.
  double RetryWaitSeconds() const {
    double seconds = 0;
    const Clock::time_point now = Clock::now();
    for (const auto& [when, index] : retries_) seconds = std::max(seconds, SecondsBetween(now, when));
    return seconds;
  }

  bool KeyRunning(std::size_t index) const {
    return runningKeys_.count(TerminalKey(plan_.terminals[index])) != 0;
  }

  bool MayStart(std::size_t index) const {
    // Canaries first and alone; after them only when none failed.
    if (canariesLeft() > 0 && index >= canaries_) return false;
    return !KeyRunning(index);
  }

  std::size_t canariesLeft() const { return canaries_ - canariesDone_; }

  void StartWhatMayStart() {
    while (!halted_ && running_.size() < static_cast<std::size_t>(plan_.parallel)) {
      const Clock::time_point now = Clock::now();
      bool started = false;
      for (auto it = retries_.begin(); it != retries_.end(); ++it) {
        if (it->first <= now && !KeyRunning(it->second)) {
          const std::size_t index = it->second;
          retries_.erase(it);
          Start(index);
          started = true;
          break;
        }
      }
      if (started) continue;
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (MayStart(*it)) {
          const std::size_t index = *it;
          pending_.erase(it);
          Start(index);
          started = true;
          break;
        }
        // In list order: a later name does not overtake a canary still waiting.
        if (canariesLeft() > 0 && *it >= canaries_) break;
      }
      if (!started) return;
    }
  }

  void Start(std::size_t index) {
    Terminal& terminal = terminals_[index];
    const std::size_t slot = nextSlot_++;
    const std::string resultFile = folder_.File(slot, ".result");
    platform::ChildLaunch launch;
    launch.argv.reserve(plan_.runArguments.size() + 2);
    launch.argv.push_back(plan_.program);
    launch.argv.push_back(plan_.runArguments[0]);
    launch.argv.push_back(plan_.terminals[index]);
    launch.argv.insert(launch.argv.end(), plan_.runArguments.begin() + 1, plan_.runArguments.end());
    launch.environment.push_back("KESTROV_RESULT_FILE=" + resultFile);
    // The run writes its start mark's code there: 1403 when the terminal table has no row.
    launch.environment.push_back("KESTROV_ROW_FILE=" + folder_.File(slot, ".row"));
    launch.outputPath = folder_.File(slot, ".out");
    if (terminal.attempts == 0) {
      terminal.firstStart = std::chrono::system_clock::now();
      terminal.firstStartSteady = Clock::now();
    } else if (!plan_.htmlPath.empty()) {
      terminal.restarts.push_back(SecondsBetween(terminal.firstStartSteady, Clock::now()));
    }
    ++terminal.attempts;
    const ChildSet::ChildId id = children_.Start(launch);
    if (id == ChildSet::kNoChild) {
      terminal.lastResult = kResultProgramNotRun;
      terminal.console.clear();
      Final(index);
      return;
    }
    running_.emplace(id, Running{index, slot});
    ++runningKeys_[TerminalKey(plan_.terminals[index])];
  }

  void Ended(const ChildSet::Ended& ended) {
    auto it = running_.find(ended.id);
    if (it == running_.end()) return;
    const Running run = it->second;
    running_.erase(it);
    const std::string key = TerminalKey(plan_.terminals[run.index]);
    if (--runningKeys_[key] == 0) runningKeys_.erase(key);

    Terminal& terminal = terminals_[run.index];
    const std::string resultFile = folder_.File(run.slot, ".result");
    const std::string outputFile = folder_.File(run.slot, ".out");
    terminal.lastResult = ReadResultFile(resultFile).value_or(kResultWithoutCode);
    terminal.console = ReadConsoleFile(outputFile);
    const std::string rowFile = folder_.File(run.slot, ".row");
    const std::optional<int> startMark = ReadResultFile(rowFile);
    terminal.recorded = startMark ? std::optional<bool>(*startMark != kSqlNoData) : std::nullopt;
    std::error_code ignored;
    std::filesystem::remove(resultFile, ignored);
    std::filesystem::remove(outputFile, ignored);
    std::filesystem::remove(rowFile, ignored);

    if (IsConnectFailure(terminal.lastResult) && terminal.attempts <= plan_.retry && !halted_) {
      const auto wait = std::chrono::seconds(1LL << std::min(terminal.attempts - 1, 20));
      retries_.emplace_back(Clock::now() + wait, run.index);
      return;
    }
    Final(run.index);
  }

  // The terminal's outcome is settled: its report line, the summary, the limits.
  void Final(std::size_t index) {
    Terminal& terminal = terminals_[index];
    RunRecord record;
    record.terminal = NameForReport(plan_.terminals[index]);
    record.typ = typ_;
    record.attempts = terminal.attempts;
    record.result = terminal.attempts == 0 ? kResultNotStarted : terminal.lastResult;
    const auto refusal = plan_.refused.find(index);
    const bool refused = refusal != plan_.refused.end();
    if (refused) {
      // What the run itself would end with for an argument it rejects.
      record.result = 1;
      record.reason = refusal->second;
    }
    if (terminal.attempts > 0) {
      record.started = IsoUtc(terminal.firstStart);
      record.seconds = SecondsBetween(terminal.firstStartSteady, Clock::now());
      record.console = ConsoleForReport(terminal.console);
      record.recorded = terminal.recorded;
    }
    terminal.console = std::string();
    if (report_ != nullptr && reportError_.empty()) {
      // Every write checked: a full disk or a closed pipe must not pass for a written report.
      errno = 0;
      *report_ << ReportLine(record);
      report_->flush();
      if (!report_->good()) ReportFailed();
    }
    summary_.Add(record);
    if (!plan_.htmlPath.empty()) {
      pictured_.push_back(record);
      pictured_.back().console = std::string();
      // The page's time axis tells apart runs that started within one second.
      if (terminal.attempts > 0) pictured_.back().started = IsoUtcMilliseconds(terminal.firstStart);
      restarts_.push_back(std::move(terminal.restarts));
    }
    if (terminal.attempts > 0 || refused) {
      ++done_;
      progress_.Finished(record);
    }
    if (index < canaries_) {
      ++canariesDone_;
      if (record.result != 0) halted_ = true;
    }
    if (plan_.maxFailed && record.result != 0 && record.attempts > 0 &&
        summary_.failed() >= static_cast<std::size_t>(*plan_.maxFailed)) {
      halted_ = true;
    }
  }

  const FleetPlan& plan_;
  const RunFolder& folder_;
  std::vector<RunRecord> pictured_;  // every terminal's record, for the page
  std::vector<std::vector<double>> restarts_;  // and when it was started again
  std::ofstream* report_;
  Progress progress_;
  Summary summary_;
  ChildSet children_;
  std::vector<Terminal> terminals_;
  std::deque<std::size_t> pending_;
  std::vector<std::pair<Clock::time_point, std::size_t>> retries_;
  std::map<ChildSet::ChildId, Running> running_;
  std::map<std::string, int> runningKeys_;
  std::size_t canaries_;
  std::size_t canariesDone_ = 0;
  std::size_t nextSlot_ = 0;
  std::size_t done_ = 0;
  bool halted_ = false;
  int16_t typ_;
  std::string reportError_;  // why the report could not be written; empty while it could
};

}  // namespace

int RunFleet(const FleetPlan& plan, std::string& error) {
  if (plan.runArguments.size() < 5) {
    error = "the run's arguments are incomplete";
    return 2;
  }
  std::ofstream report;
  if (!plan.reportPath.empty()) {
    report.open(platform::PathOf(plan.reportPath), std::ios::binary | std::ios::trunc);
    if (!report) {
      error = "cannot write the report " + plan.reportPath;
      return 2;
    }
  }
  // The page is written at the end; a path it cannot go to is said before any run starts.
  if (!plan.htmlPath.empty() && !WriteWholeFile(plan.htmlPath, std::string(), error)) return 2;
  RunFolder folder;
  if (!folder.Create(error)) return 2;
  FleetRun run(plan, folder, plan.reportPath.empty() ? nullptr : &report);
  const int status = run.Run(error);
  if (!plan.htmlPath.empty()) {
    const std::string heading = Format("kestrov-fleet: Typ %s on %zu terminals",
                                       plan.runArguments[1].c_str(), plan.terminals.size());
    std::string pageError;
    if (!WriteWholeFile(plan.htmlPath, FleetPage(run.pictured(), heading, run.restarts()),
                        pageError)) {
      error = error.empty() ? pageError : error + "; " + pageError;
      return 2;
    }
  }
  return status;
}

std::string FleetProgressLine(std::size_t done, std::size_t failed, std::size_t running,
                              std::size_t waiting, std::size_t total, double elapsedSeconds,
                              double retryWaitSeconds) {
  const double rate = elapsedSeconds > 0 ? static_cast<double>(done) / elapsedSeconds : 0;
  std::string left = "--:--";
  if (rate > 0 || retryWaitSeconds > 0) {
    double seconds = rate > 0 ? static_cast<double>(total - std::min(done, total)) / rate : 0;
    seconds = std::max(seconds, retryWaitSeconds);
    const auto whole = static_cast<long long>(seconds);
    left = Format("%02lld:%02lld", whole / 60, whole % 60);
  }
  std::string line = Format("done %zu, failed %zu, running %zu", done, failed, running);
  if (waiting > 0) line += Format(", waiting to retry %zu", waiting);
  line += Format(" of %zu | %.1f runs/s | %s left", total, rate, left.c_str());
  return line;
}

}  // namespace kestrov::fleet
