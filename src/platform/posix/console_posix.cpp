/*
 * Answers whether standard error and output are terminals, this executable's path read from
 * Linux's /proc, and the process id.
 */
#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/console.h"

namespace kestrov::platform {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::string ThisProgramPath() {
  std::vector<char> buffer(PATH_MAX + 1);
  // readlink writes no terminating zero; the returned length bounds the text, and failure gives an
  // empty path.
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::string();
  return std::string(buffer.data(), static_cast<size_t>(length));
}

long ThisProcessId() { return static_cast<long>(::getpid()); }

}  // namespace kestrov::platform
