#include "presentation/package.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "base/comm_log.h"
#include "base/text.h"
#include "db/kestrov_sql.h"
#include "db/sql_hlp.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "presentation/settings_file.h"

namespace kestrov {

namespace {

constexpr char kFontTagWelcome[] = "<FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>";
constexpr char kFontTagNews[] = "<FONT COLOR='#000099' SIZE='46' FACE='ARIAL'>";
// The name the terminal's presentation program looks for; written and packed with this spelling
// so that a case-sensitive file system finds it too.
constexpr char kExtPresName[] = "ExtPres.Tim";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes the whole file; false when it could not be opened or any byte not written.
bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Copies the file byte for byte (the names as this system's C library takes them, whatever
// code page they are in); false when any of it could not be read or written.
bool CopyWholeFile(const std::string& from, const std::string& to) {
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(from.c_str(), "rb"));
  if (!in) return false;
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (out == nullptr) return false;
  std::vector<char> buffer(64 * 1024);
  bool copied = true;
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
    if (std::fwrite(buffer.data(), 1, n, out) != n) {
      copied = false;
      break;
    }
  }
  if (std::ferror(in.get())) copied = false;
  return std::fclose(out) == 0 && copied;
}

void ReportUnwritable(RunContext& ctx, const std::string& path) {
  WriteCommLog(ctx.log, Format("\nDatei %s konnte nicht geoeffnet werden", LogSafe(path).c_str()));
}

// The module folder's file `name` becomes a copy of the package folder's file of that name, in
// one step: a copy beside it first, then renamed over it, so that a reader never sees half a
// file and a full disk never cuts one.
bool Publish(RunContext& ctx, const PackageFolder& folder, const std::string& name) {
  const std::string target = PackageFilePath(ctx, name);
  const std::string copy = folder.File(".publish");
  const bool published =
      CopyWholeFile(folder.File(name), copy) && platform::RenameOver(copy, target);
  if (!published) {
    platform::RemoveFile(copy);
    ReportUnwritable(ctx, target);
  }
  return published;
}

// The bare name under which "-j" stores a file: the text after its last separator.
std::string BareName(const std::string& path) {
  return path.substr(path.find_last_of("\\/") + 1);  // npos + 1 == 0
}

// Packs `files` into folder.Package() and checks that the package holds exactly their bare
// names: an archiver that skips a file it cannot find or read may still end with 0.
int Pack(RunContext& ctx, const PackageFolder& folder, const std::vector<std::string>& files) {
  int result = RunArchiver(ctx, folder.Package(), files);
  if (result != 0) return result;
  std::vector<std::string> expected;
  for (const std::string& file : files) expected.push_back(BareName(file));
  std::vector<std::string> members;
  if (!ZipMemberNames(folder.Package(), members)) members.clear();
  std::sort(expected.begin(), expected.end());
  std::sort(members.begin(), members.end());
  if (members != expected) {
    WriteCommLog(ctx.log, "Profil-Paket unvollstaendig: " + LogSafe(ctx.profile) + ".prf");
    result = kPackageIncomplete;
  }
  ctx.resultCode = result;
  return result;
}

uint32_t Little(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement) {
  std::string result;
  size_t from = 0;
  size_t hit = text.find(pattern);
  if (hit == std::string_view::npos) return std::string(text);
  result.reserve(text.size() + replacement.size());
  while (hit != std::string_view::npos) {
    result.append(text, from, hit - from);
    result.append(replacement);
    from = hit + pattern.size();
    hit = text.find(pattern, from);
  }
  result.append(text, from, std::string_view::npos);
  return result;
}

std::string ReplaceRowText(int typ, std::string_view text) {
  std::string result(text);
  if (typ == 5 || typ == 6) {
    // "&" after "<" and ">": their entities end as %26lt and %26gt, as the terminals expect.
    result = ReplaceAll(result, "%", "%25");
    result = ReplaceAll(result, "<", "&lt");
    result = ReplaceAll(result, ">", "&gt");
    result = ReplaceAll(result, "&", "%26");
    result = ReplaceAll(result, "+", "%2B");
  }
  result = ReplaceAll(result, "\xB7", " ");
  result = ReplaceAll(result, "\xA6", ",");
  result = ReplaceAll(result, "<<", "\"");
  result = ReplaceAll(result, "\xB9", "'");
  if (typ == 7) result = ReplaceAll(result, "\r", "");
  return result;
}

void AppendTextRow(std::string& content, int typ, std::string_view lineNumber,
                   std::string_view text, std::string_view alignment) {
  const std::string replaced = ReplaceRowText(typ, text);
  if (typ == 7) {
    content += '"';
    content += replaced;
    content += '"';
    return;
  }
  content += "&Text0";
  content += lineNumber;
  content += "=<p align='";
  content += alignment;
  content += "'>";
  content += typ == 5 ? kFontTagWelcome : kFontTagNews;
  content += replaced;
  content += "</FONT></p>";
}

std::string PackageFilePath(const RunContext& ctx, std::string_view name) {
  return platform::NativePath(ctx.sourceDirectory + std::string(name));
}

std::string ArchiverArgument(const std::string& path) {
  const bool absolute = (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
                        (path.size() >= 2 && path[1] == ':');
  return absolute ? path : std::string(".") + platform::kPathSeparator + path;
}

int BuildLogoPackage(RunContext& ctx, const PackageFolder& folder) {
  ctx.resultCode = Pack(ctx, folder, {platform::NativePath(ctx.sourcePath)});
  return ctx.resultCode;
}

int BuildPresentationPackage(RunContext& ctx, const PackageFolder& folder) {
  const bool ticker = ctx.typ == 7;
  // A board's text goes to its file row by row, so that the run never holds it twice; a ticker's
  // text becomes one settings line and is gathered first.
  const std::string textName = ctx.sourceBaseName + ".txt";
  const std::string textPath = folder.File(textName);
  std::unique_ptr<std::FILE, FileCloser> textFile(ticker ? nullptr
                                                         : std::fopen(textPath.c_str(), "wb"));
  bool textWritten = ticker || textFile != nullptr;
  std::string content;
  std::string row;
  ctx.resultCode = SQL_Open_Txtlst(ctx, ctx.profile, ctx.typ);
  int fetched = 0;
  while (true) {
    std::string lineNumber;
    std::string text;
    std::string alignment;
    fetched = SQL_Fetch_Txtlst(ctx, lineNumber, text, alignment);
    ctx.resultCode = fetched;
    if (fetched != 0) break;
    if (ticker) {
      AppendTextRow(content, ctx.typ, lineNumber, text, alignment);
    } else if (textFile) {
      row.clear();
      AppendTextRow(row, ctx.typ, lineNumber, text, alignment);
      if (std::fwrite(row.data(), 1, row.size(), textFile.get()) != row.size())
        textWritten = false;
    }
  }
  // A list that broke off is no text to show: the terminal would get the rows before the
  // failure as the whole board.
  const std::string listError =
      fetched != kSqlNoData ? SQL_LastDiagnostic(ctx).message : std::string();
  ctx.resultCode = SQL_Close_Txtlst(ctx);
  if (fetched != kSqlNoData) {
    WriteCommLog(ctx.log, Format("Fehler beim Lesen der Texte : %d", fetched) +
                              (listError.empty() ? std::string() : " " + LogSafe(listError)));
    ctx.resultCode = fetched;
    return fetched;
  }

  std::vector<std::string> members;
  if (ticker) {
    const std::string settingsName = ctx.sourceBaseName + ".Tim";
    SettingsFile settings;
    SettingsLoad(settings, PackageFilePath(ctx, settingsName));
    SettingsSet(settings, "Settings", "TickerText", content);
    std::string().swap(content);
    if (SettingsSave(settings, folder.File(settingsName)) == 0) {
      ReportUnwritable(ctx, folder.File(settingsName));
      ctx.resultCode = kPackageFileUnwritable;
      return ctx.resultCode;
    }
    members = {settingsName};
  } else {
    if (!textFile || std::fclose(textFile.release()) != 0) textWritten = false;
    if (!textWritten) {
      ReportUnwritable(ctx, textPath);
      ctx.resultCode = kPackageFileUnwritable;
      return ctx.resultCode;
    }
    const std::string descriptor =
        "[ExtPres]\nPrgName=" + ctx.sourceBaseName + ".exe\nTimeOut=3\n";
    if (!WriteWholeFile(folder.File(kExtPresName), descriptor)) {
      ReportUnwritable(ctx, folder.File(kExtPresName));
      ctx.resultCode = kPackageFileUnwritable;
      return ctx.resultCode;
    }
    members = {textName, kExtPresName};
  }
  // The module folder keeps the files under their own names, where the installation looks for
  // them.
  for (const std::string& name : members) {
    if (!Publish(ctx, folder, name)) {
      ctx.resultCode = kPackageFileUnwritable;
      return ctx.resultCode;
    }
  }

  std::vector<std::string> files;
  for (const std::string& name : members) files.push_back(folder.File(name));
  ctx.resultCode = Pack(ctx, folder, files);
  return ctx.resultCode;
}

int RunArchiver(RunContext& ctx, const std::string& package,
                const std::vector<std::string>& files) {
  platform::ChildLaunch launch;
  launch.argv = {platform::ArchiverProgram(), "-j", ArchiverArgument(package)};
  for (const std::string& file : files) launch.argv.push_back(ArchiverArgument(file));
  const platform::ProcessResult run = platform::RunProgram(launch, ctx.archiverTimeoutMs);
  int result = -1;
  switch (run.outcome) {
    case platform::ProcessOutcome::kExited:
      result = run.exitCode;
      break;
    case platform::ProcessOutcome::kTimedOut:
      Print("Timeout : Programm abgebrochen \n");
      result = -99;
      break;
    case platform::ProcessOutcome::kNotStarted:
      Print("Programm konnte nicht ausgefuehrt werden \n");
      result = -1;
      break;
    case platform::ProcessOutcome::kWaitFailed:
      result = -1;
      break;
    case platform::ProcessOutcome::kInterrupted:
      result = platform::kNetInterrupted;
      break;
  }
  Print("Programm beendet \n");
  ctx.resultCode = result;
  return result;
}

bool ZipMemberNames(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // The end record (22 bytes and a comment of at most 64 KiB) names the central directory.
  constexpr size_t kEndRecord = 22;
  if (bytes.size() < kEndRecord) return false;
  size_t end = bytes.size() - kEndRecord;
  const size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
  while (Little(data + end, 4) != 0x06054b50) {
    if (end == lowest) return false;
    --end;
  }
  const uint32_t count = Little(data + end + 10, 2);
  size_t at = Little(data + end + 16, 4);
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 46 > bytes.size() || Little(data + at, 4) != 0x02014b50) return false;
    const size_t nameLength = Little(data + at + 28, 2);
    const size_t extraLength = Little(data + at + 30, 2);
    const size_t commentLength = Little(data + at + 32, 2);
    if (at + 46 + nameLength > bytes.size()) return false;
    names.emplace_back(bytes, at + 46, nameLength);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return true;
}

}  // namespace kestrov
