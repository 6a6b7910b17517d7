#include "presentation/package.h"

#include <cstdio>
#include <memory>

#include "base/comm_log.h"
#include "base/text.h"
#include "db/kestrov_sql.h"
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

bool WriteBinaryFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return true;
}

void ReportUnwritable(const RunContext& ctx, const std::string& path) {
  WriteCommLog(ctx, Format("\nDatei %s konnte nicht geoeffnet werden", path.c_str()));
}

// "<archiver> -j \"<dir><profile>.prf\" " and the files to pack. A package left behind by an
// earlier run that ended early is removed first: the archiver would add to it and the terminal
// would get its stale members.
std::string ArchiverCommandLine(const RunContext& ctx) {
  const std::string package = PackageFilePath(ctx, ctx.profile + ".prf");
  platform::RemoveFile(package);
  return std::string(platform::ArchiverProgram()) + " -j \"" + package + "\" ";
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

int BuildLogoPackage(RunContext& ctx) {
  // The picture's path stands unquoted, as it always has.
  const std::string commandLine =
      ArchiverCommandLine(ctx) + platform::NativePath(ctx.sourcePath);
  ctx.resultCode = RunProgram(ctx, commandLine);
  return ctx.resultCode;
}

int BuildPresentationPackage(RunContext& ctx) {
  const bool ticker = ctx.typ == 7;
  // A board's text goes to its file row by row, so that the run never holds it twice; a ticker's
  // text becomes one settings line and is gathered first.
  const std::string textPath = PackageFilePath(ctx, ctx.sourceBaseName + ".txt");
  std::unique_ptr<std::FILE, FileCloser> textFile(ticker ? nullptr
                                                         : std::fopen(textPath.c_str(), "wb"));
  std::string content;
  std::string row;
  ctx.resultCode = SQL_Open_Txtlst(ctx, ctx.profile, ctx.typ);
  while (true) {
    std::string lineNumber;
    std::string text;
    std::string alignment;
    ctx.resultCode = SQL_Fetch_Txtlst(ctx, lineNumber, text, alignment);
    if (ctx.resultCode != 0) break;
    if (ticker) {
      AppendTextRow(content, ctx.typ, lineNumber, text, alignment);
    } else if (textFile) {
      row.clear();
      AppendTextRow(row, ctx.typ, lineNumber, text, alignment);
      std::fwrite(row.data(), 1, row.size(), textFile.get());
    }
  }
  ctx.resultCode = SQL_Close_Txtlst(ctx);

  std::string files;
  if (ticker) {
    const std::string settingsPath = PackageFilePath(ctx, ctx.sourceBaseName + ".Tim");
    SettingsFile settings;
    SettingsLoad(settings, settingsPath);
    SettingsSet(settings, "Settings", "TickerText", content);
    std::string().swap(content);
    if (SettingsSave(settings, settingsPath) == 0) ReportUnwritable(ctx, settingsPath);
    files = settingsPath;
  } else {
    if (!textFile || std::fclose(textFile.release()) != 0) ReportUnwritable(ctx, textPath);
    const std::string descriptorPath = PackageFilePath(ctx, kExtPresName);
    const std::string descriptor =
        "[ExtPres]\nPrgName=" + ctx.sourceBaseName + ".exe\nTimeOut=3\n";
    if (!WriteBinaryFile(descriptorPath, descriptor)) ReportUnwritable(ctx, descriptorPath);
    files = textPath + " " + descriptorPath;
  }

  ctx.resultCode = RunProgram(ctx, ArchiverCommandLine(ctx) + files);
  return ctx.resultCode;
}

int RunProgram(RunContext& ctx, const std::string& commandLine) {
  const platform::ProcessResult run =
      platform::RunCommandLine(commandLine, ctx.archiverTimeoutMs);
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

}  // namespace kestrov
