// The result file (KESTROV_RESULT_FILE): the whole result code for callers whose exit status
// holds only its low 8 bits.
#pragma once

#include <string>

namespace kestrov {

// Empties the file at `path` (created when missing), so that a run that dies without writing
// leaves no earlier run's result there. Returns "" or the system's reason why it could not.
std::string EmptyResultFile(const std::string& path);

// Replaces the file's content with the result code as signed decimal and a line feed. Returns ""
// or the system's reason why it could not (another process holding it without write sharing, a
// folder in its place, a full disk ...).
std::string WriteResultFile(const std::string& path, int code);

}  // namespace kestrov
