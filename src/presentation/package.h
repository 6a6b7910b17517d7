// The profile package a presentation download sends: its files, written into the module file's
// directory, packed by the installation's zip archiver into <profile>.prf beside them.
#pragma once

#include <string>
#include <string_view>

#include "base/run_context.h"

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

// The path of a package file as this system spells it (installation paths may hold "\").
std::string PackageFilePath(const RunContext& ctx, std::string_view name);

// Typ 2: the picture itself, packed as <sourceDirectory><profile>.prf. Returns the archiver's
// result (also in ctx.resultCode).
int BuildLogoPackage(RunContext& ctx);

// Typ 5 and 6: <base>.txt with the text rows and the ExtPres descriptor; Typ 7: <base>.Tim with
// its TickerText set. Packed as <sourceDirectory><profile>.prf. Returns the archiver's result
// (also in ctx.resultCode).
int BuildPresentationPackage(RunContext& ctx);

// Runs a command line (the archiver) and waits at most ctx.archiverTimeoutMs. Returns its exit
// code, -99 when it had to be terminated, -1 when it could not be started or waited for; the
// result also goes to ctx.resultCode. Prints its three console texts always.
int RunProgram(RunContext& ctx, const std::string& commandLine);

}  // namespace kestrov
