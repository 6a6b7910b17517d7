#include "presentation/settings_file.h"

#include <cstdio>

#include "db/sql_hlp.h"
#include "platform/files.h"

namespace kestrov {

namespace {

std::string Trimmed(const std::string& line) {
  size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  size_t end = line.find_last_not_of(" \t");
  return line.substr(begin, end - begin + 1);
}

std::string ReplaceLineFeeds(const std::string& line) {
  std::string text;
  text.reserve(line.size());
  for (char c : line) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

}  // namespace

bool SettingsLoad(SettingsFile& file, const std::string& path) {
  file.lines.clear();
  file.loaded = false;
  std::string bytes;
  if (platform::ReadRegularFile(path, &bytes) == platform::PathKind::kOther) return false;
  // Whole lines, however long: a long ticker text cut into pieces would come back as lines of
  // its own beside the new one.
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) {
      file.lines.push_back(bytes.substr(pos));
      break;
    }
    size_t length = end - pos;
    if (length > 0 && bytes[end - 1] == '\r') --length;
    file.lines.push_back(bytes.substr(pos, length));
    pos = end + 1;
  }
  if (file.lines.empty()) file.lines.emplace_back();
  file.loaded = true;
  return true;
}

int SettingsFindSection(const SettingsFile& file, const std::string& section, size_t& position) {
  const std::string header = "[" + section + "]";
  for (size_t i = 0; i < file.lines.size(); ++i) {
    const std::string& line = file.lines[i];
    if (line.find(header) != std::string::npos && line.find('=') == std::string::npos) {
      position = i + 1;
      return 1;
    }
  }
  position = file.lines.size();
  return 0;
}

void SettingsInsertLine(SettingsFile& file, const std::string& line, size_t& position) {
  file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(position), line);
  ++position;
}

int SettingsSet(SettingsFile& file, const std::string& section, const std::string& key,
                const std::string& value) {
  if (!file.loaded) return 0;
  size_t position = 0;
  if (SettingsFindSection(file, section, position) == 0) {
    if (!file.lines.empty() && !file.lines.back().empty()) {
      SettingsInsertLine(file, "", position);
    }
    SettingsInsertLine(file, "[" + section + "]", position);
  }
  if (key.empty()) return 1;

  size_t at = position;
  for (; at < file.lines.size(); ++at) {
    const std::string line = Trimmed(file.lines[at]);
    if (!line.empty() && line[0] == '[') break;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    if (RTrim(name) == key) {
      file.lines[at] = key + "=" + value;
      return 1;
    }
  }
  // The section's empty closing line stays between it and the next section.
  if (at > 0 && file.lines[at - 1].empty()) --at;
  SettingsInsertLine(file, key + "=" + value, at);
  return 1;
}

int SettingsSave(SettingsFile& file, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  // The terminals read these files with Windows line ends, whatever host wrote them; a line feed
  // inside a line (a ticker text's line break) goes out as a Windows text stream writes it.
  bool written = true;
  for (const std::string& line : file.lines) {
    const std::string text = ReplaceLineFeeds(line);
    written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && written;
    written = std::fwrite("\r\n", 1, 2, out) == 2 && written;
  }
  written = std::fclose(out) == 0 && written;
  if (!written) return 0;
  file.loaded = false;
  file.lines.clear();
  return 1;
}

}  // namespace kestrov
