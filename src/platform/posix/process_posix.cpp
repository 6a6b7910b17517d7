#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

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

}  // namespace

ProcessResult RunCommandLine(const std::string& commandLine, int timeoutMs) {
  ProcessResult result;
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) return result;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A program that is not there or cannot be run is known before the start: where posix_spawn
  // cannot report a failed exec (it then looks like a child that ended with 127), the answer
  // would otherwise depend on how the system starts processes.
  if (::access(argv[0], X_OK) != 0) return result;

  // The child gets standard input, output and error only: the terminal's connection and the
  // database's sockets are not the archiver's business.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: the program is named by its path, as on Windows, where the
  // archiver is a file relative to the working directory.
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Where the system offers a descriptor for the child, the wait sleeps until the child ends;
  // otherwise it looks every millisecond.
  int childFd = -1;
#if defined(SYS_pidfd_open)
  childFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  while (true) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (childFd >= 0) close(childFd);
      result.outcome = ProcessOutcome::kExited;
      result.exitCode = ExitCodeOf(status);
      return result;
    }
    if (done < 0 && errno != EINTR) {
      if (childFd >= 0) close(childFd);
      result.outcome = ProcessOutcome::kWaitFailed;
      return result;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (childFd >= 0) {
      pollfd ended{childFd, POLLIN, 0};
      poll(&ended, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (childFd >= 0) close(childFd);
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.outcome = ProcessOutcome::kTimedOut;
  return result;
}

}  // namespace kestrov::platform

namespace kestrov::platform {

const char* ArchiverProgram() { return "../zip"; }

}  // namespace kestrov::platform
