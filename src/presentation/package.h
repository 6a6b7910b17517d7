// The profile package a presentation download sends: its files, written into the run's package
// folder and packed there by the installation's zip archiver; the files a module folder keeps
// (the board's text, the descriptor, the ticker's settings) replaced there whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/run_context.h"
#include "presentation/package_folder.h"

namespace kestrov {

// Every occurrence of `pattern` (never empty) replaced, scanning left to right; inserted text
// is never searched again.
std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement);

// The escaping the terminal's presentation program expects of a row's text for Typ 5, 6 and 7.
std::string ReplaceRowText(int typ, std::string_view text);

// Appends the formatted form of one text row to `content`: for Typ 5 and 6 an "&Text0<n>="
// assignment of an HTML paragraph, for Typ 7 the text in double quotes.
void AppendTextRow(std::string& content, int typ, std::string_view lineNumber,
                   std::string_view text, std::string_view alignment);

// The path of a module-folder file as this system spells it (installation paths may hold "\").
std::string PackageFilePath(const RunContext& ctx, std::string_view name);

// What a package that could not be built ends the run with, besides the archiver's own results:
// a file of the package could not be written (the archiver is not started), or the archiver
// ended with 0 but the package does not hold exactly the members it was given (zip's own code
// for a file it could not read).
inline constexpr int kPackageFileUnwritable = -1;
inline constexpr int kPackageIncomplete = 18;

// Typ 2: the picture itself, packed as folder.Package(). Returns 0 when the package holds the
// picture under its bare name, else the archiver's result or kPackageIncomplete (also in
// ctx.resultCode).
int BuildLogoPackage(RunContext& ctx, const PackageFolder& folder);

// Typ 5 and 6: <base>.txt with the text rows and the ExtPres descriptor; Typ 7: the module
// folder's settings file <base>.Tim with its TickerText set. The files are written into `folder`
// under the names the package holds ("<base>.txt", "ExtPres.tim", "<base>.tim"), packed from
// there as folder.Package(), and then each replaces its namesake in the module folder
// ("<base>.txt", "ExtPres.Tim", "<base>.Tim") whole, with its permission bits; one that cannot
// be put in place is logged and the run goes on. The settings file is read, and the module
// folder's files replaced, only where regular files (or none) are: a link is never followed.
// Returns 0 when everything was written and packed; otherwise the database's code of a text list
// that ended with an error, kPackageFileUnwritable (also for what is no regular file), the
// archiver's result or kPackageIncomplete (also in ctx.resultCode). Every failure is logged.
int BuildPresentationPackage(RunContext& ctx, const PackageFolder& folder);

// Runs the archiver as "<archiver> -j <package> <files>...", each path one argument whatever it
// holds and none that reads as an option, and waits at most ctx.archiverTimeoutMs. Returns its
// exit code, -99 when it had to be ended, -1 when it could not be started or waited for, 10004
// when a stop request ended it (with everything it started); the result also goes to
// ctx.resultCode. Prints its console texts always.
int RunArchiver(RunContext& ctx, const std::string& package,
                const std::vector<std::string>& files);

// `path` as an argument that no program reads as an option: an absolute path as it is, any
// other after "./" (".\" on Windows).
std::string ArchiverArgument(const std::string& path);

// The member names of the zip archive at `path`, from its central directory. False when the
// file is no zip archive that can be read.
bool ZipMemberNames(const std::string& path, std::vector<std::string>& names);

}  // namespace kestrov
