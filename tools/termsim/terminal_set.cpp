/*
 * Turns one command line into a list of simulated terminals. The arguments are first split at each
 * --on-terminals into the common options and one argument list per group. The common list is then
 * parsed and checked against the rules for many terminals, and each group's selection and
 * arguments are checked. Finally every terminal number gets options of its own: those of the
 * common list and of the groups that name it are parsed together, then its listen address and
 * per-terminal file paths are filled in from its loopback address.
 */
#include "terminal_set.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace kestrov::termsim {

namespace {

constexpr char kGroupOption[] = "--on-terminals";

// Options that concern the whole simulator and so have no place in a group.
bool IsSimulatorWide(std::string_view arg) {
  // Only the part before '=' is compared, so "--log=x" is refused just as "--log x" is.
  if (size_t eq = arg.find('='); eq != std::string_view::npos) arg = arg.substr(0, eq);
  for (const char* name : {"--listen", "--port", "--once", "--ready-file", "--log", "--terminals",
                           "--first-address", "--help", "-h", "--show-store", "--list-package"}) {
    if (arg == name) return true;
  }
  return false;
}

// Accepts plain decimal digits only, with no sign and no spaces, so "-1" and "" fail. At most 18
// digits keeps v below the range limit of long long. Example: "every:0" reaches here as "0" with
// low 1 and fails.
bool ParseNumber(std::string_view text, long long low, long long high, long long& value) {
  if (text.empty() || text.size() > 18) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

// The address is returned in host byte order, so terminal N is simply first + N - 1.
bool ParseIpv4(const std::string& text, uint32_t& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = ntohl(parsed.s_addr);
  return true;
}

std::string Ipv4Text(uint32_t address) {
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Which terminals a group names: a comma-separated list of terminal numbers (1 = the first
// address), ranges "N-M", addresses, and "every:K" (terminals K, 2K, 3K, ...).
class Selection {
 public:
  // Items are split at commas. An empty item, as in "1,,2", fails in ParseItem. A comma at the
  // very end leaves nothing more to read and ends the loop.
  bool Parse(std::string_view text, int count, uint32_t first, std::string& error) {
    if (text.empty()) {
      error = std::string(kGroupOption) + " needs a selection";
      return false;
    }
    while (!text.empty()) {
      size_t comma = text.find(',');
      std::string_view item = text.substr(0, comma);
      text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
      if (!ParseItem(item, count, first)) {
        error = "bad terminal selection: " + std::string(item) + " (terminals 1-" +
                std::to_string(count) + ")";
        return false;
      }
    }
    return true;
  }
  // A terminal is named when it lies in any range or is a multiple of any every:K. K is at least
  // 1, so the modulo never divides by zero.
  bool Names(int number) const {
    for (const Range& r : ranges_) {
      if (number >= r.low && number <= r.high) return true;
    }
    for (int k : every_) {
      if (number % k == 0) return true;
    }
    return false;
  }

 private:
  struct Range {
    int low, high;
  };
  bool ParseItem(std::string_view item, int count, uint32_t first) {
    long long low = 0, high = 0;
    if (item.rfind("every:", 0) == 0) {
      if (!ParseNumber(item.substr(6), 1, count, low)) return false;
      every_.push_back(static_cast<int>(low));
      return true;
    }
    if (item.find('.') != std::string_view::npos) {
      uint32_t address = 0;
      if (!ParseIpv4(std::string(item), address) || address < first ||
          address - first >= static_cast<uint32_t>(count)) {
        return false;
      }
      int number = static_cast<int>(address - first) + 1;
      ranges_.push_back({number, number});
      return true;
    }
    size_t dash = item.find('-');
    // When there is no dash, substr(0, npos) takes the whole item as a single number.
    if (!ParseNumber(item.substr(0, dash), 1, count, low)) return false;
    high = low;
    // The upper end must lie between low and count, so "5-6" gives {5,6}, while "6-5" and "2-4"
    // with 3 terminals are refused.
    if (dash != std::string_view::npos && (!ParseNumber(item.substr(dash + 1), low, count, high))) {
      return false;
    }
    ranges_.push_back({static_cast<int>(low), static_cast<int>(high)});
    return true;
  }
  std::vector<Range> ranges_;
  std::vector<int> every_;
};

struct Group {
  std::string selectionText;
  Selection selection;
  std::vector<std::string> args;
};

// ParseOptions takes mutable char*, so it gets pointers into a local copy of the strings, followed
// by the usual null terminator.
ParseResult ParseArgs(const std::vector<std::string>& args, Options& options, std::string& error,
                      Inspection* inspection) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(copy.size()), argv.data(), options, error, inspection);
}

}  // namespace

std::string ExpandAddress(const std::string& pattern, const std::string& address) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'a') {
      out += address;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

ParseResult ParseTerminalSet(int argc, char** argv, Options& common,
                             std::vector<TerminalSetup>& terminals, std::string& error,
                             Inspection* inspection) {
  // argv[0], then the common options, then one argument list per group.
  std::vector<std::string> commonArgs = {argc > 0 ? argv[0] : "kestrov-termsim"};
  std::vector<Group> groups;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Both "--on-terminals SEL" and "--on-terminals=SEL" start a group. sizeof kGroupOption counts
    // the trailing NUL, so substr skips the '=' as well.
    if (arg == kGroupOption || arg.rfind(std::string(kGroupOption) + "=", 0) == 0) {
      Group group;
      if (arg == kGroupOption) {
        if (i + 1 >= argc) {
          error = std::string(kGroupOption) + " needs a value";
          return ParseResult::kError;
        }
        group.selectionText = argv[++i];
      } else {
        group.selectionText = arg.substr(sizeof kGroupOption);
      }
      // Arguments before the first group are common. Every later argument belongs to the most
      // recently opened group.
      groups.push_back(std::move(group));
    } else if (groups.empty()) {
      commonArgs.push_back(std::move(arg));
    } else {
      groups.back().args.push_back(std::move(arg));
    }
  }

  // The inspection target goes only to the common parse. Any result other than kRun, such as a
  // help request, is passed back unchanged.
  ParseResult result = ParseArgs(commonArgs, common, error, inspection);
  if (result != ParseResult::kRun) return result;
  // Without --terminals this is the single-terminal mode, and the many-terminal options have no
  // meaning there.
  if (common.terminalCount == 0) {
    if (!groups.empty() || !common.firstAddress.empty() || common.down) {
      error = "--on-terminals, --first-address and --down need --terminals";
      return ParseResult::kError;
    }
    return ParseResult::kRun;
  }
  if (common.listenAddressGiven) {
    error = "--listen and --terminals exclude each other (--first-address gives the addresses)";
    return ParseResult::kError;
  }
  uint32_t first = 0;
  if (common.firstAddress.empty() || !ParseIpv4(common.firstAddress, first) ||
      (first >> 24) != 127 ||
      ((first + static_cast<uint32_t>(common.terminalCount) - 1) >> 24) != 127) {
    error = "--terminals needs --first-address 127.x.y.z with all " +
            std::to_string(common.terminalCount) + " addresses inside 127.0.0.0/8";
    return ParseResult::kError;
  }

  for (Group& group : groups) {
    if (!group.selection.Parse(group.selectionText, common.terminalCount, first, error)) {
      return ParseResult::kError;
    }
    for (const std::string& arg : group.args) {
      if (IsSimulatorWide(arg)) {
        error = arg + " concerns the whole simulator and cannot follow " + kGroupOption;
        return ParseResult::kError;
      }
    }
    // Every group is read once on its own, so that its errors show even when it names nobody.
    Options probe = common;
    // The probe gets only the program name and the group's own arguments. This catches values the
    // parser refuses, such as "--split 0".
    std::vector<std::string> args = {commonArgs[0]};
    args.insert(args.end(), group.args.begin(), group.args.end());
    if (ParseArgs(args, probe, error, nullptr) != ParseResult::kRun) return ParseResult::kError;
  }

  terminals.clear();
  terminals.reserve(static_cast<size_t>(common.terminalCount));
  for (int number = 1; number <= common.terminalCount; ++number) {
    TerminalSetup setup;
    setup.number = number;
    setup.address = Ipv4Text(first + static_cast<uint32_t>(number - 1));
    // A named terminal is re-parsed from the common arguments followed by every naming group, in
    // command-line order. A terminal no group names keeps a copy of the common result.
    std::vector<std::string> args = commonArgs;
    bool grouped = false;
    for (const Group& group : groups) {
      if (!group.selection.Names(number)) continue;
      args.insert(args.end(), group.args.begin(), group.args.end());
      grouped = true;
    }
    if (grouped) {
      if (ParseArgs(args, setup.options, error, nullptr) != ParseResult::kRun) {
        return ParseResult::kError;
      }
    } else {
      setup.options = common;
    }
    Options& o = setup.options;
    // Each terminal listens only on its own address, whatever --listen the parsed options hold.
    o.listenAddress = setup.address;
    if (!o.storeDir.empty()) {
      // A store without %a becomes a subdirectory named by the address, such as store/127.0.78.2.
      o.storeDir = o.storeDir.find("%a") == std::string::npos
                       ? o.storeDir + "/" + setup.address
                       : ExpandAddress(o.storeDir, setup.address);
    }
    // These paths are expanded whether or not they contain %a. An empty path stays empty.
    o.logFile = ExpandAddress(o.logFile, setup.address);
    o.captureFile = ExpandAddress(o.captureFile, setup.address);
    o.sysdbFile = ExpandAddress(o.sysdbFile, setup.address);
    terminals.push_back(std::move(setup));
  }
  return ParseResult::kRun;
}

}  // namespace kestrov::termsim
