/*
 * Runs one child program under a time limit and the stop request, and holds the system-independent
 * loop of ChildSet::Wait. RunProgram starts the child in a ChildSet of its own and waits in slices
 * of the time left with wakeOnStop set, so that a stop request or the deadline sends it to
 * EndAndReap, which kills the child with that outcome and then waits without limit for it to be
 * reaped. Wait collects ended children and sleeps until the set changes, returning early once none
 * runs.
 */
#include <chrono>

#include "platform/interrupt.h"
#include "platform/process.h"

namespace kestrov::platform {

namespace {

ProcessResult EndAndReap(ChildSet& children, ChildSet::ChildId id, ProcessOutcome why) {
  children.Kill(id, why);
  std::vector<ChildSet::Ended> ended = children.Wait(-1, false);
  // An empty reap after the kill comes back as kWaitFailed with exit code 0.
  if (ended.empty()) return ProcessResult{ProcessOutcome::kWaitFailed, 0};
  return ended.front().result;
}

}  // namespace

// The system-free part of the wait; each system reaps and sleeps in its own way.
std::vector<ChildSet::Ended> ChildSet::Wait(int timeoutMs, bool wakeOnStop) {
  std::vector<Ended> ended;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    CollectEnded(&ended);
    if (!ended.empty() || Running() == 0) return ended;
    if (wakeOnStop && InterruptRequested()) return ended;
    // A negative timeoutMs leaves left at -1, a sleep without limit, and the deadline is never
    // read.
    int left = -1;
    if (timeoutMs >= 0) {
      left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count());
      if (left <= 0) return ended;
    }
    SleepUntilChange(left, wakeOnStop);
  }
}

ProcessResult RunProgram(const ChildLaunch& launch, int timeoutMs) {
  ChildSet children;
  const ChildSet::ChildId id = children.Start(launch);
  if (id == ChildSet::kNoChild) return ProcessResult{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (InterruptRequested()) return EndAndReap(children, id, ProcessOutcome::kInterrupted);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return EndAndReap(children, id, ProcessOutcome::kTimedOut);
    std::vector<ChildSet::Ended> ended = children.Wait(static_cast<int>(left), true);
    if (!ended.empty()) return ended.front().result;
  }
}

}  // namespace kestrov::platform
