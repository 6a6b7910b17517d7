// The fleet runner's pieces that need no process: the terminal list, the shards, the command
// line, the report line and the summary. Whole fleet runs: tests/e2e/fleet_e2e_test.cpp.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

#include "fleet/fleet_options.h"
#include "fleet/fleet_report.h"
#include "fleet/fleet_status.h"
#include "fleet/fleet_runner.h"
#include "fleet/name_encoding.h"
#include "fleet/terminal_list.h"

namespace kestrov::fleet {
namespace {

// Collects only the name strings from ReadTerminalList's results, so that a case can compare them
// as one vector. The lostCharacter flags are checked separately by the tests that need them.
std::vector<std::string> Names(const std::vector<ListedName>& listed) {
  std::vector<std::string> names;
  for (const ListedName& name : listed) names.push_back(name.name);
  return names;
}

// The list has no byte-order mark, so it is read as plain bytes. A trailing CR and surrounding
// spaces or tabs are trimmed, and blank or whitespace-only lines are dropped. A line whose first
// non-blank character is '#' is dropped too. Case is kept ("t2"), a duplicate is kept (T1 twice),
// and a last line with no line end still counts.
TEST(TerminalList, NamesPerLineWithoutBlanksCommentsAndLineEnds) {
  const std::string list =
      "T1\r\n"
      "  t2  \n"
      "\n"
      "   \t\r\n"
      "# not a terminal\n"
      "  # nor this\n"
      "T1\n"
      "last-without-line-end";
  // Both encodings must give the same names here, because without a mark the bytes are passed
  // through and the list is pure ASCII.
  for (NameEncoding encoding : {NameEncoding::kBytes, NameEncoding::kWindows1252}) {
    EXPECT_EQ(Names(ReadTerminalList(list, encoding)),
              (std::vector<std::string>{"T1", "t2", "T1", "last-without-line-end"}));
  }
}

// UTF-16 text of `text` (ASCII and Latin-1 characters, plus any code units given as \uXXXX
// escapes by the caller) with its byte-order mark.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  // The mark comes first, in the chosen byte order. Then each code unit is split into its high and
  // low byte. For example, 'A' (0x0041) gives 0x41, 0x00 little-endian and 0x00, 0x41 big-endian.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

TEST(TerminalList, ByteOrderMarkSaysTheEncodingNamesComeInTheRunsOwn) {
  struct Case {
    const char* what;
    std::string list;
    NameEncoding encoding;
    std::vector<std::string> names;
    // One flag per expected name, written as 0 or 1: true when ReadTerminalList had to put '?' in
    // place of something it could not carry over.
    std::vector<bool> lost;
  };
  // The cases below show several rules. A UTF-8 or UTF-16 mark turns on decoding, and the decoded
  // text is written as UTF-8 under kBytes or as single bytes under kWindows1252. A character
  // without a byte, an ill-formed sequence, a lone surrogate or a trailing odd byte becomes '?'
  // and sets the lost flag. A surrogate pair becomes one four-byte UTF-8 character. Without a
  // mark, the bytes pass through untouched, even a zero byte.
  const Case cases[] = {
      // The mark is no part of the first name.
      {"UTF-8 mark, bytes", "\xEF\xBB\xBFT1\nT2\n", NameEncoding::kBytes, {"T1", "T2"}, {0, 0}},
      {"UTF-8 mark, 1252", "\xEF\xBB\xBFT1\r\nT2\r\n", NameEncoding::kWindows1252, {"T1", "T2"},
       {0, 0}},
      // UTF-8 stays UTF-8 where runs take bytes; Windows-1252 gets its own bytes.
      {"UTF-8 umlaut, bytes", "\xEF\xBB\xBFkasse-m\xC3\xBCller\n", NameEncoding::kBytes,
       {"kasse-m\xC3\xBCller"}, {0}},
      {"UTF-8 umlaut, 1252", "\xEF\xBB\xBFkasse-m\xC3\xBCller\n", NameEncoding::kWindows1252,
       {"kasse-m\xFCller"}, {0}},
      {"UTF-8 euro, 1252", "\xEF\xBB\xBF\xE2\x82\xAC-1\n", NameEncoding::kWindows1252, {"\x80-1"},
       {0}},
      // L with stroke has no Windows-1252 byte: never the look-alike "L".
      {"UTF-8 lost, 1252", "\xEF\xBB\xBF\xC5\x81odz\nok\n", NameEncoding::kWindows1252,
       {"?odz", "ok"}, {1, 0}},
      {"UTF-8 ill-formed, 1252", "\xEF\xBB\xBFT\xC3\n", NameEncoding::kWindows1252, {"T?"}, {1}},
      {"UTF-16LE, 1252", Utf16(u"# c\r\nkasse-m\u00FCller\r\n \u0141ista \r\n", false),
       NameEncoding::kWindows1252, {"kasse-m\xFCller", "?ista"}, {0, 1}},
      {"UTF-16BE, bytes", Utf16(u"T1\nm\u00FCller\n\u0141\n", true), NameEncoding::kBytes,
       {"T1", "m\xC3\xBCller", "\xC5\x81"}, {0, 0, 0}},
      // A zero inside a UTF-16 name stays in it, for the runner to refuse.
      {"UTF-16LE zero", Utf16(std::u16string(u"A\0B\n", 4), false), NameEncoding::kBytes,
       {std::string("A\0B", 3)}, {0}},
      {"UTF-16 lone surrogate", Utf16(u"A\xD800Z\n", false), NameEncoding::kBytes, {"A?Z"}, {1}},
      {"UTF-16 odd byte", Utf16(u"AB", false) + "C", NameEncoding::kBytes, {"AB?"}, {1}},
      {"UTF-16 pair", Utf16(u"\xD83D\xDE00", false), NameEncoding::kBytes, {"\xF0\x9F\x98\x80"},
       {0}},
      // Without a mark, the bytes are the runs' own, whatever they look like.
      {"no mark, bytes", "kasse-m\xFCller\n", NameEncoding::kBytes, {"kasse-m\xFCller"}, {0}},
      {"no mark, zero", std::string("T1\0.evil\n", 9), NameEncoding::kWindows1252,
       {std::string("T1\0.evil", 8)}, {0}},
  };
  // Both vectors are compared whole, so a name too many or too few fails both checks; c.what
  // labels the failing case.
  for (const Case& c : cases) {
    const std::vector<ListedName> listed = ReadTerminalList(c.list, c.encoding);
    EXPECT_EQ(Names(listed), c.names) << c.what;
    std::vector<bool> lost;
    for (const ListedName& name : listed) lost.push_back(name.lostCharacter);
    EXPECT_EQ(lost, c.lost) << c.what;
  }
}

// NameRefusal limits a name to 255 bytes (std::string size, so 256 'a' is refused) and refuses a
// zero byte anywhere, even when it is the only byte. A non-ASCII byte on its own is no reason to
// refuse.
TEST(TerminalList, NamesTheRunWouldNotTakeAreRefusedWithTheirReason) {
  const struct {
    std::string name;
    const char* reason;  // a part of it; "" for a name a run takes
  } cases[] = {
      {"127.0.0.1", ""},
      {std::string(255, 'a'), ""},
      {std::string(256, 'a'), "longer than 255"},
      {std::string("T1\0.evil", 8), "zero byte"},
      {std::string("\0", 1), "zero byte"},
      {"kasse-m\xFCller", ""},
  };
  for (const auto& c : cases) {
    const std::string refusal = NameRefusal(c.name);
    // An empty reason means the name must be accepted with an empty refusal. Otherwise the check
    // only requires the reason fragment somewhere in the text, so the wording around it may
    // change. On failure the size is printed, because the name itself may be long or hold a zero
    // byte.
    if (*c.reason == '\0') {
      EXPECT_EQ(refusal, "") << c.name.size();
    } else {
      EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
    }
  }
}

// Under kWindows1252 every byte is converted. Under kBytes, valid UTF-8 is kept as it is and
// anything else is read as Windows-1252. So the lone byte 0xFC shows the same under both
// encodings. 0x81 is one of the bytes the table maps to zero, hence U+FFFD.
TEST(NameEncoding, ReportShowsNamesInUtf8) {
  const struct {
    std::string name;
    NameEncoding encoding;
    std::string shown;
  } cases[] = {
      {"kasse-m\xFCller", NameEncoding::kWindows1252, "kasse-m\u00FCller"},
      {"kasse-m\xFCller", NameEncoding::kBytes, "kasse-m\u00FCller"},
      {"kasse-m\xC3\xBCller", NameEncoding::kBytes, "kasse-m\u00FCller"},
      // On Windows these bytes are two Windows-1252 characters.
      {"\xC3\xBC", NameEncoding::kWindows1252, "\u00C3\u00BC"},
      {"\x80\x81", NameEncoding::kWindows1252, "\u20AC\uFFFD"},
      {"T1", NameEncoding::kWindows1252, "T1"},
  };
  for (const auto& c : cases) EXPECT_EQ(NameForReport(c.name, c.encoding), c.shown) << c.name;
  EXPECT_TRUE(IsUtf8("\xF0\x9F\x98\x80"));
  // Traced through DecodeUtf8: C0 AF decodes to 0x2F, below the two-byte minimum 0x80. ED A0 80
  // gives 0xD800, a surrogate. F4 90 80 80 gives 0x110000, above 0x10FFFF. E2 82 is one byte short
  // of its length. A lone 0x80 matches no lead pattern.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"})
    EXPECT_FALSE(IsUtf8(bad)) << bad;
}

// The rate is done divided by elapsed: 25 in 5 s gives 5.0, and 49 in 5 s gives 9.8. The failed
// count does not enter it. "waiting to retry" appears only when waiting is non-zero. With elapsed
// 0 and no retry wait, the time left is "--:--". The retry wait shows through: with one terminal
// left at 9.8 runs/s, 8.5 s still gives 00:08. With a rate of 0.0, a 2 s wait gives 00:02.
TEST(FleetProgress, CountsTerminalsWaitingForAnotherAttemptAndTheirWait) {
  const struct {
    std::size_t done, failed, running, waiting, total;
    double elapsed, retryWait;
    const char* line;
  } cases[] = {
      {0, 0, 4, 0, 50, 0, 0, "done 0, failed 0, running 4 of 50 | 0.0 runs/s | --:-- left"},
      {25, 1, 16, 0, 50, 5, 0, "done 25, failed 1, running 16 of 50 | 5.0 runs/s | 00:05 left"},
      // The last terminal waits 8 s for its next attempt: neither "running 0" nor "00:00 left".
      {49, 0, 0, 1, 50, 5, 8.5,
       "done 49, failed 0, running 0, waiting to retry 1 of 50 | 9.8 runs/s | 00:08 left"},
      {0, 0, 0, 2, 2, 1, 2, "done 0, failed 0, running 0, waiting to retry 2 of 2 | 0.0 runs/s | 00:02 left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FleetProgressLine(c.done, c.failed, c.running, c.waiting, c.total, c.elapsed,
                                c.retryWait),
              c.line);
  }
}

// The text must be "index/count" with count at least 1 and 0 <= index < count. "auto" takes the
// index from autoIndex, which must be given, numeric and in range. Trailing characters, an empty
// index or a missing '/' are refused. Every refusal must fill why.
TEST(Shard, ReadsIndexAndCountOrTakesTheIndexFromTheEngine) {
  struct Case {
    const char* text;
    const char* autoIndex;
    bool ok;
    int index;
    int count;
  };
  const Case cases[] = {
      {"0/3", nullptr, true, 0, 3},   {"2/3", nullptr, true, 2, 3},
      {"auto/3", "1", true, 1, 3},    {"0/1", nullptr, true, 0, 1},
      {"3/3", nullptr, false, 0, 0},  {"-1/3", nullptr, false, 0, 0},
      {"1/0", nullptr, false, 0, 0},  {"1", nullptr, false, 0, 0},
      {"a/3", nullptr, false, 0, 0},  {"auto/3", nullptr, false, 0, 0},
      {"auto/3", "3", false, 0, 0},   {"auto/3", "x", false, 0, 0},
      {"1/3x", nullptr, false, 0, 0}, {"/3", nullptr, false, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh Shard and why for each case, so one case's leftovers cannot make the next one pass.
    Shard shard;
    std::string why;
    EXPECT_EQ(ParseShard(c.text, c.autoIndex, shard, &why), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(shard.index, c.index) << c.text;
      EXPECT_EQ(shard.count, c.count) << c.text;
    } else {
      EXPECT_FALSE(why.empty()) << c.text;
    }
  }
}

TEST(Shard, SplitsAListWithNoNameTwiceAndNoneMissedWhateverTheCase) {
  // FNV-1a's published value for "A" (the upper-cased "a"), so the split is the same everywhere.
  EXPECT_EQ(TerminalHash("a"), 0xC40BF6CCu);
  // The hash ignores case, so the same terminal lands in the same shard whatever case a list uses
  // for it.
  EXPECT_EQ(TerminalHash("term-7"), TerminalHash("TERM-7"));
  // taken counts, for each of 1000 names, how many of the three shards accept it. Exactly one each
  // means Takes splits the names into disjoint shards that cover them all. perShard checks the
  // balance: each shard needs more than 250 of the 1000, against an even 333.
  std::vector<int> taken(1000, 0);
  std::vector<int> perShard(3, 0);
  for (int index = 0; index < 3; ++index) {
    Shard shard{index, 3};
    for (int n = 0; n < 1000; ++n) {
      if (shard.Takes("terminal-" + std::to_string(n))) {
        ++taken[n];
        ++perShard[index];
      }
    }
  }
  for (int n = 0; n < 1000; ++n) EXPECT_EQ(taken[n], 1) << n;
  for (int count : perShard) EXPECT_GT(count, 250);  // roughly a third each
}

// Puts a program name in front as argv[0], as a real command line has, and passes the vector's
// storage as argv. ParseFleetCommandLine fills options and text.
ParseOutcome Parse(std::vector<const char*> args, FleetOptions& options, std::string& text) {
  args.insert(args.begin(), "kestrov-fleet");
  return ParseFleetCommandLine(static_cast<int>(args.size()), args.data(), options, text);
}

// Both "--parallel=4" and the value as the next argument are accepted. The first argument that is
// no option starts the run's arguments: five required ones plus the optional sixth, which is "/D"
// here.
TEST(FleetCommandLine, TakesOptionsAndTheRunsArguments) {
  FleetOptions options;
  std::string text;
  ASSERT_EQ(Parse({"--terminals", "list.txt", "--parallel=4", "--retry", "2", "--canary", "3",
                   "--max-failed", "5", "--program", "/opt/k", "--shard", "auto/4", "--report",
                   "r.json", "web", "30", "x", "x", "*NONE", "/D"},
                  options, text),
            ParseOutcome::kRun)
      << text;
  EXPECT_EQ(options.terminalsFile, "list.txt");
  EXPECT_FALSE(options.fromDatabase);
  EXPECT_EQ(options.parallel, 4);
  EXPECT_EQ(options.retry, 2);
  EXPECT_EQ(options.canary, 3);
  EXPECT_EQ(options.maxFailed, 5);
  EXPECT_EQ(options.program, "/opt/k");
  EXPECT_EQ(options.shard, "auto/4");
  EXPECT_EQ(options.reportPath, "r.json");
  EXPECT_EQ(options.runArguments,
            (std::vector<std::string>{"web", "30", "x", "x", "*NONE", "/D"}));

  // Defaults with only --from-database given: parallel 16, retry 0 and no limit on failures, since
  // maxFailed is left unset.
  FleetOptions defaults;
  ASSERT_EQ(Parse({"--from-database", "web", "30", "x", "x", "*NONE"}, defaults, text),
            ParseOutcome::kRun);
  EXPECT_TRUE(defaults.fromDatabase);
  EXPECT_EQ(defaults.parallel, 16);
  EXPECT_EQ(defaults.retry, 0);
  EXPECT_FALSE(defaults.maxFailed.has_value());
  // An argument that starts with '-' is the run's own after "--".
  FleetOptions dashed;
  // "-" right after --terminals is its value, not an option. After "--", even an argument starting
  // with '-' belongs to the run.
  ASSERT_EQ(Parse({"--terminals", "-", "--", "web", "40", "-x", "x", "*NONE"}, dashed, text),
            ParseOutcome::kRun)
      << text;
  EXPECT_EQ(dashed.terminalsFile, "-");
  EXPECT_EQ(dashed.runArguments[2], "-x");
}

TEST(FleetCommandLine, HelpAndVersionEndWellUsageErrorsSayWhatAndHow) {
  FleetOptions options;
  std::string text;
  // --help and --version both return kDone with their text in `text`, not kRun. The usage must
  // name both ways to give terminals.
  EXPECT_EQ(Parse({"--help"}, options, text), ParseOutcome::kDone);
  // The usage names the two required sources of terminals and the run's arguments by name.
  EXPECT_NE(text.find("Usage: kestrov-fleet [options] --terminals FILE|- <User> <Typ> <Profil> "
                      "<QuellDatei> <Schema> [DebugFlag]\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("kestrov-fleet [options] --from-database <User> <Typ> <Profil> <QuellDatei> "
                      "<Schema> [DebugFlag]\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(" x 5"), std::string::npos) << text;
  EXPECT_EQ(Parse({"--version"}, options, text), ParseOutcome::kDone);
  // rfind with position 0 only matches at the start, so the version text must begin with the
  // program name and a space.
  EXPECT_EQ(text.rfind("kestrov-fleet ", 0), 0u) << text;

  // Each of these must return kUsageError and include the usage. The list covers no source of
  // terminals, both sources, four or seven run arguments, a parallel of 0 or non-numeric,
  // max-failed 0, a negative retry and an unknown option.
  const std::vector<std::vector<const char*>> wrong = {
      {"web", "30", "x", "x", "*NONE"},                                       // no terminals
      {"--terminals", "l", "--from-database", "web", "30", "x", "x", "*NONE"},  // both
      {"--terminals", "l", "web", "30", "x", "x"},                            // too few
      {"--terminals", "l", "web", "30", "x", "x", "*NONE", "/D", "more"},     // too many
      {"--terminals", "l", "--parallel", "0", "web", "30", "x", "x", "*NONE"},
      {"--terminals", "l", "--parallel", "many", "web", "30", "x", "x", "*NONE"},
      {"--terminals", "l", "--max-failed", "0", "web", "30", "x", "x", "*NONE"},
      {"--terminals", "l", "--retry", "-1", "web", "30", "x", "x", "*NONE"},
      {"--terminals", "l", "--unknown", "web", "30", "x", "x", "*NONE"},
  };
  for (const auto& args : wrong) {
    FleetOptions bad;
    EXPECT_EQ(Parse(args, bad, text), ParseOutcome::kUsageError) << args.size();
    EXPECT_NE(text.find("Usage:"), std::string::npos);
  }

  // A number out of range is answered with the numbers the option takes.
  const struct {
    const char* option;
    const char* value;
    const char* says;
  } ranges[] = {
      {"--max-failed", "0", "takes a whole number of at least 1 (up to 2147483647), not 0"},
      {"--max-failed", "1.5", "takes a whole number of at least 1 (up to 2147483647), not 1.5"},
      {"--canary", "-1", "takes a whole number of at least 0 (up to 2147483647), not -1"},
      {"--parallel", "0", "takes a whole number from 1 to 4096, not 0"},
      {"--parallel", "many", "takes a whole number from 1 to 4096, not many"},
      {"--retry", "31", "takes a whole number from 0 to 30, not 31"},
      {"--max-failed", "99999999999", "(up to 2147483647), not 99999999999"},
  };
  // Each bad value gets the option's allowed range in the message. A fraction, a word and a value
  // too large for an int all get the same wording. The too-large value is echoed as typed, not
  // wrapped.
  for (const auto& range : ranges) {
    FleetOptions bad;
    EXPECT_EQ(Parse({"--terminals", "l", range.option, range.value, "web", "30", "x", "x", "*NONE"},
                    bad, text),
              ParseOutcome::kUsageError);
    EXPECT_NE(text.find(range.says), std::string::npos) << text;
    EXPECT_EQ(text.find("1797693"), std::string::npos) << text;
  }
}

TEST(FleetReport, OneJsonObjectPerLineWithEveryKey) {
  RunRecord record;
  record.terminal = "T\"1";
  record.typ = 30;
  record.result = 10061;
  record.attempts = 3;
  record.started = "2026-12-13T07:01:02Z";
  record.seconds = 7.256;
  // ConsoleForReport turns CRLF into LF and the single-byte text into UTF-8, as the expected
  // console value shows.
  record.console = ConsoleForReport("Socket-Error : 10061\r\nGr\xFC\xDF" "e \x80\r\n");
  const std::string line = ReportLine(record);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  // Parsing proves the line is valid JSON. The quote in the terminal name must therefore be
  // escaped.
  const auto json = nlohmann::json::parse(line);
  EXPECT_EQ(json["terminal"], "T\"1");
  EXPECT_EQ(json["typ"], 30);
  EXPECT_EQ(json["result"], 10061);
  EXPECT_EQ(json["meaning"], "Verbindung abgelehnt");
  EXPECT_EQ(json["attempts"], 3);
  EXPECT_EQ(json["started"], "2026-12-13T07:01:02Z");
  // seconds is rounded to two decimals: 7.256 becomes 7.26.
  EXPECT_DOUBLE_EQ(json["seconds"].get<double>(), 7.26);
  EXPECT_EQ(json["console"], "Socket-Error : 10061\nGr\u00FC\u00DFe \u20AC\n");
  // A run that never got to its start mark cannot tell whether the table has the terminal.
  EXPECT_TRUE(json["recorded"].is_null());

  // A record left at its defaults stands for a run never started: attempts 0, started null and
  // result kResultNotStarted. Its byte 0xFF, which is no UTF-8, is shown as U+FFFD rather than
  // dropped.
  RunRecord never;
  never.terminal = "T\xFF";  // no UTF-8: shown, not lost
  const auto unstarted = nlohmann::json::parse(ReportLine(never));
  EXPECT_EQ(unstarted["attempts"], 0);
  EXPECT_TRUE(unstarted["started"].is_null());
  EXPECT_EQ(unstarted["result"], kResultNotStarted);
  EXPECT_EQ(unstarted["terminal"], "T\uFFFD");
  EXPECT_TRUE(unstarted["recorded"].is_null());

  // Once set, recorded is written as a JSON boolean, copied from the record.
  for (const bool recorded : {true, false}) {
    RunRecord served = record;
    served.recorded = recorded;
    EXPECT_EQ(nlohmann::json::parse(ReportLine(served))["recorded"], recorded);
  }
  // "reason" is written only when a record has one; an unset reason leaves the key out.
  EXPECT_FALSE(unstarted.contains("reason"));

  // A refused terminal keeps the usual key order with "terminal" first, and "reason" comes after
  // "console".
  RunRecord refused;
  refused.terminal = "T";
  refused.result = 1;
  refused.reason = "the name holds a zero byte";
  const std::string refusedText = ReportLine(refused);
  const auto refusedLine = nlohmann::json::parse(refusedText);
  EXPECT_EQ(refusedLine["result"], 1);
  EXPECT_EQ(refusedLine["reason"], "the name holds a zero byte");
  // The keys before it as they were, the reason last.
  EXPECT_EQ(refusedText.rfind("{\"terminal\":", 0), 0u) << refusedText;
  EXPECT_LT(refusedText.find("\"console\":"), refusedText.find("\"reason\":"));
}

TEST(FleetReport, LongConsoleOutputKeepsItsBeginningAndEndWithinTheLimit) {
  // 20008 bytes in, far over the limit. The result must keep the start and the end, with the
  // "[...]" marker line between them, and stay within kConsoleLimit.
  const std::string written = "BEGIN" + std::string(20000, 'x') + "END";
  const std::string kept = ConsoleForReport(written);
  EXPECT_LE(kept.size(), kConsoleLimit);
  EXPECT_EQ(kept.rfind("BEGIN", 0), 0u);
  EXPECT_EQ(kept.substr(kept.size() - 3), "END");
  EXPECT_NE(kept.find("\n[...]\n"), std::string::npos);
}

TEST(FleetSummary, CountsPerCodeWithMeaningSlowestAndFailed) {
  Summary summary;
  // Each record added needs only name, result, attempts and seconds. Other fields stay at their
  // defaults.
  auto add = [&summary](const char* name, int result, int attempts, double seconds) {
    RunRecord record;
    record.terminal = name;
    record.result = result;
    record.attempts = attempts;
    record.seconds = seconds;
    summary.Add(record);
  };
  add("A", 0, 1, 1.0);
  add("B", 0, 1, 9.0);
  add("C", 10061, 3, 7.0);
  add("D\x1b[2J", 10037, 1, 0.5);
  add("E", kResultNotStarted, 0, 0);
  // 12.0 is the elapsed time handed to Text. Result 0 counts as success; every other code,
  // not-started included, counts as failed.
  const std::string text = summary.Text(12.0);
  EXPECT_EQ(summary.succeeded(), 2u);
  EXPECT_EQ(summary.failed(), 3u);
  EXPECT_NE(text.find("5 terminals, 2 succeeded, 3 failed or not started"), std::string::npos);
  // The per-code table is right-aligned: the code in six columns and the count in eight, followed
  // by the code's meaning.
  EXPECT_NE(text.find("     0       2  erfolgreich\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 10061       1  Verbindung abgelehnt\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 10037       1  Terminal belegt (anderer Lauf)\n"), std::string::npos);
  EXPECT_NE(text.find("-100001       1  nicht gestartet"), std::string::npos) << text;
  // Slowest first; the terminal's escape sequence is not passed to the console.
  EXPECT_LT(text.find("  B  9.0 s"), text.find("  C  7.0 s"));
  EXPECT_NE(text.find("  C  10061  Verbindung abgelehnt, attempts 3"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

// Terminals whose runs found no row in the terminal table: counted, and named up to a screenful,
// whatever their results.
TEST(FleetSummary, NamesTheTerminalsWithoutARow) {
  const struct {
    std::size_t withoutRow;
    std::size_t named;
    const char* more;  // the line after the names, "" when none
  } cases[] = {{0, 0, ""}, {3, 3, ""}, {20, 20, ""}, {25, 20, "  ... and 5 more\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.withoutRow);
    Summary summary;
    // Builds withoutRow + 4 records. t0 and t1 never set recorded. The next withoutRow records are
    // false, and the last two are true. For withoutRow 3: t2, t3 and t4 are false, and t5 and t6
    // are true. Results alternate 0 and 10035 to show the result makes no difference.
    for (std::size_t i = 0; i < c.withoutRow + 4; ++i) {
      RunRecord record;
      record.terminal = "t" + std::to_string(i);
      record.attempts = 1;
      record.result = i % 2 == 0 ? 0 : 10035;
      if (i >= 2) record.recorded = i - 2 >= c.withoutRow;  // two unknown, then the missing rows
      summary.Add(record);
    }
    const std::string text = summary.Text(1.0);
    const std::string head =
        "Not recorded: " + std::to_string(c.withoutRow) + " terminals have no row in the terminal table:\n";
    const std::size_t at = text.find(head);
    // With no terminal lacking a row, the section and its heading are left out entirely.
    if (c.withoutRow == 0) {
      EXPECT_EQ(text.find("Not recorded"), std::string::npos) << text;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << text;
    std::string expected = head;
    // Names are listed in the order added, starting at t2, and at most 20 of them. For 25 missing
    // rows, t2 to t21 are named and "... and 5 more" follows.
    for (std::size_t i = 0; i < c.named; ++i) expected += "  t" + std::to_string(i + 2) + "\n";
    expected += c.more;
    // substr(at) runs to the end of the text, so this section must be the last one in the summary.
    EXPECT_EQ(text.substr(at), expected);
  }
}

// kestrov-fleet status's line per terminal: NULL columns as "-" for a person and null in JSON; a
// name's control characters never reach the console.
TEST(FleetStatusLine, ColumnsForAPersonAndJsonForAProgram) {
  const struct {
    ::kestrov::TerminalState row;
    RowState state;
    const char* text;
    const char* json;
  } cases[] = {
      {{"kasse-04", "1", "30", "", "web", "20261213080000"}, RowState::kStale,
       "kasse-04                 stale    30      - web              20261213080000\n",
       R"({"terminal":"kasse-04","state":"stale","typ":30,"status":null,"user":"web","since":"20261213080000"})"},
      {{"k\x1b[2J", "0", "", "10054", "", ""}, RowState::kIdle,
       "k?[2J                    idle      -  10054 -                -\n",
       R"({"terminal":"k\u001b[2J","state":"idle","typ":null,"status":10054,"user":"","since":""})"},
      {{"T", "1", "1", "-1", "fleet", "1"}, RowState::kBusy,
       "T                        busy      1     -1 fleet            1\n",
       R"({"terminal":"T","state":"busy","typ":1,"status":-1,"user":"fleet","since":"1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // false asks for the padded text line and true for the JSON object. Both end in a newline.
    EXPECT_EQ(StatusLine(c.row, c.state, false), c.text);
    EXPECT_EQ(StatusLine(c.row, c.state, true), std::string(c.json) + "\n");
  }
}

}  // namespace
}  // namespace kestrov::fleet
