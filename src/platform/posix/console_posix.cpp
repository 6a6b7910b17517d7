#include <unistd.h>

#include "platform/console.h"

namespace kestrov::platform {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace kestrov::platform
