// A small editor for the terminals' settings files ("[Section]" headers, key=value lines), as
// the ticker package needs it: load, set one key, save. Every other line is written back as it
// was read.
#pragma once

#include <string>
#include <vector>

namespace kestrov {

struct SettingsFile {
  std::vector<std::string> lines;
  bool loaded = false;
};

// Reads the file as a Windows text stream does (a CR before each line feed dropped; a line feed
// ends each line). A missing or empty file gives one empty line. Sets the loaded flag and returns
// true; returns false, with nothing loaded, when what is at `path` is no regular file that can
// be read (a link, which is never followed, a folder, a FIFO or a device).
bool SettingsLoad(SettingsFile& file, const std::string& path);

// Sets key=value inside the section, adding the section (after an empty line) at the end when it
// is missing, and the key line at the end of the section (before the empty line that ends it)
// when the key is missing. Key names compare with case, after trimming blanks and tabs. Returns
// 0 when no file is loaded, else 1.
int SettingsSet(SettingsFile& file, const std::string& section, const std::string& key,
                const std::string& value);

// Writes every line with CR LF, whatever the host (a line feed inside a line as CR LF too), clears
// the loaded flag and the lines. Returns 1, or 0 when the file cannot be written whole (the lines
// are kept then).
int SettingsSave(SettingsFile& file, const std::string& path);

// Returns 1 with `position` on the line after the first line holding "[section]" and no "=";
// else 0 with `position` at the number of lines.
int SettingsFindSection(const SettingsFile& file, const std::string& section, size_t& position);

// Inserts `line` before the line at `position` (at the end when it equals the number of lines)
// and advances `position` past it.
void SettingsInsertLine(SettingsFile& file, const std::string& line, size_t& position);

}  // namespace kestrov
