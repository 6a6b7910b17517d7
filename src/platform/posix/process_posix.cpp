#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "platform/interrupt.h"
#include "platform/process.h"

extern char** environ;

namespace kestrov::platform {

namespace {

// Exit status as a Windows caller would see it: the exit code, or for a program ended by a
// signal the shell's 128 + signal, so that it never reads as success.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// This process's environment with the child's own settings laid over it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  for (const std::string& setting : settings) {
    const size_t eq = setting.find('=');
    // The name with its "=": "PATH" must not take "PATHEXT=..." for its own.
    const std::string prefix = setting.substr(0, eq) + "=";
    std::erase_if(entries, [&](const std::string& entry) {
      return entry.compare(0, prefix.size(), prefix) == 0;
    });
    if (eq != std::string::npos) entries.push_back(setting);
  }
  return entries;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

struct ChildSet::State {
  struct Child {
    pid_t pid = -1;
    int pidFd = -1;  // readable once the child has ended; -1 where the system has none
    bool killed = false;
    ProcessOutcome why = ProcessOutcome::kExited;
  };
  std::map<ChildId, Child> children;
  ChildId nextId = 0;

  // Reaps the child if it has ended; true when it has (or can no longer be waited for).
  static bool Reap(Child& child, ProcessResult* result) {
    int status = 0;
    pid_t done = waitpid(child.pid, &status, WNOHANG);
    while (done < 0 && errno == EINTR) done = waitpid(child.pid, &status, WNOHANG);
    if (done == 0) return false;
    if (child.pidFd >= 0) close(child.pidFd);
    child.pidFd = -1;
    if (done < 0) {
      result->outcome = ProcessOutcome::kWaitFailed;
    } else if (child.killed) {
      result->outcome = child.why;
      result->exitCode = ExitCodeOf(status);
    } else {
      result->outcome = ProcessOutcome::kExited;
      result->exitCode = ExitCodeOf(status);
    }
    return true;
  }
};

ChildSet::ChildSet() : state_(std::make_unique<State>()) {}

ChildSet::~ChildSet() {
  for (auto& [id, child] : state_->children) {
    // The group first, while the child (alive or a zombie) still holds its number.
    kill(-child.pid, SIGKILL);
    kill(child.pid, SIGKILL);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (child.pidFd >= 0) close(child.pidFd);
  }
}

ChildSet::ChildId ChildSet::Start(const ChildLaunch& launch) {
  if (launch.argv.empty()) return kNoChild;
  std::vector<std::string> args = launch.argv;
  std::vector<char*> argv = PointersTo(args);
  std::vector<std::string> environment = ChildEnvironment(launch.environment);
  std::vector<char*> envp = PointersTo(environment);

  // A program that is not there or cannot be run is known before the start: where posix_spawn
  // cannot report a failed exec (it then looks like a child that ended with 127), the answer
  // would otherwise depend on how the system starts processes.
  std::string program = args[0];
  if (!launch.workingDirectory.empty() && !program.empty() && program[0] != '/')
    program = launch.workingDirectory + "/" + program;
  if (::access(program.c_str(), X_OK) != 0) return kNoChild;

  // The child gets standard input, output and error only: the terminal's connection and the
  // database's sockets are not its business.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The output file before the change of folder: its path is this process's, as on Windows.
  if (!launch.outputPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, launch.outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  if (!launch.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, launch.workingDirectory.c_str());
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // A process group of its own, so that ending it ends what it started and a terminal's Ctrl-C
  // reaches it only when passed on; signals as a freshly started program has them, whatever
  // this process ignores or blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: the program is named by its path, as on Windows.
  int spawned = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return kNoChild;

  State::Child child;
  child.pid = pid;
#if defined(SYS_pidfd_open)
  child.pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (child.pidFd >= 0) fcntl(child.pidFd, F_SETFD, FD_CLOEXEC);
#endif
  const ChildId id = state_->nextId++;
  state_->children.emplace(id, child);
  return id;
}

void ChildSet::CollectEnded(std::vector<Ended>* ended) {
  for (auto it = state_->children.begin(); it != state_->children.end();) {
    Ended end;
    if (State::Reap(it->second, &end.result)) {
      end.id = it->first;
      ended->push_back(end);
      it = state_->children.erase(it);
    } else {
      ++it;
    }
  }
}

// Sleeps until a child ends (its descriptor turns readable) or a stop arrives; a child without
// a descriptor is looked at every 10 ms.
void ChildSet::SleepUntilChange(int leftMs, bool wakeOnStop) {
  std::vector<pollfd> watched;
  bool everyChildWatched = true;
  for (const auto& [id, child] : state_->children) {
    if (child.pidFd >= 0) {
      watched.push_back(pollfd{child.pidFd, POLLIN, 0});
    } else {
      everyChildWatched = false;
    }
  }
  if (wakeOnStop) {
    const int wake = static_cast<int>(InterruptWakeHandle());
    if (wake >= 0) watched.push_back(pollfd{wake, POLLIN, 0});
  }
  if (!everyChildWatched && (leftMs < 0 || leftMs > 10)) leftMs = 10;
  poll(watched.data(), watched.size(), leftMs);
}

bool ChildSet::RequestStop(ChildId id) {
  auto it = state_->children.find(id);
  if (it == state_->children.end()) return false;
  return kill(it->second.pid, SIGTERM) == 0;
}

void ChildSet::Kill(ChildId id, ProcessOutcome why) {
  auto it = state_->children.find(id);
  if (it == state_->children.end()) return;
  kill(-it->second.pid, SIGKILL);
  kill(it->second.pid, SIGKILL);
  if (!it->second.killed) {
    it->second.killed = true;
    it->second.why = why;
  }
}

std::size_t ChildSet::Running() const { return state_->children.size(); }

const char* ArchiverProgram() { return "../zip"; }

}  // namespace kestrov::platform
