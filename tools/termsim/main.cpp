// kestrov-termsim: a stand-in terminal for tests and demonstrations. See README.md.
#include <csignal>
#include <cstdio>
#include <string>

#include "options.h"
#include "package_list.h"
#include "server.h"
#include "terminal_set.h"
#include "version.h"

int main(int argc, char** argv) {
  using namespace kestrov::termsim;
  if (argc == 2 && (std::string(argv[1]) == "--version" || std::string(argv[1]) == "-V")) {
    std::printf("%s\n", kestrov::VersionLine("kestrov-termsim").c_str());
    return 0;
  }
  Options options;
  std::string error;
  Inspection inspection;
  std::vector<TerminalSetup> terminals;
  switch (ParseTerminalSet(argc, argv, options, terminals, error, &inspection)) {
    case ParseResult::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case ParseResult::kError:
      std::fprintf(stderr, "kestrov-termsim: %s\n%s", error.c_str(), UsageText().c_str());
      return 2;
    case ParseResult::kRun:
      break;
  }
  if (!inspection.packagePath.empty()) {
    std::vector<PackageMember> members;
    if (!ListPackage(inspection.packagePath, members, error)) {
      std::fprintf(stderr, "kestrov-termsim: %s\n", error.c_str());
      return 1;
    }
    for (const PackageMember& m : members) {
      std::printf("%s  %llu bytes\n", m.name.c_str(), static_cast<unsigned long long>(m.size));
    }
    return 0;
  }
  if (!inspection.storeDir.empty()) {
    std::fputs(DescribeStore(inspection.storeDir).c_str(), stdout);
    return 0;
  }
  // A peer that closes while a reply is on its way must not end the simulator.
  std::signal(SIGPIPE, SIG_IGN);
  // One terminal is a set of one, on --listen with the options as given.
  if (options.terminalCount == 0)
    terminals.push_back(TerminalSetup{1, options.listenAddress, options});
  return Serve(options, terminals);
}
