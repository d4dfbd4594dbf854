#include "environment/switch_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "environment/switches.h"
#include "hostdata/master_directory.h"

namespace environment {
namespace {

struct Expected {
  std::string word;
  std::string says;  // a part of the remark
  bool fault = true;
};

struct RemarkCase {
  const char* line;
  std::vector<Expected> remarks;
};

// What a remark says the door reads of the line, asked of the door's own
// queries on that line: "so the door reads /LOG=C:\BBS" is what SwitchText
// gives, "reads /sec as 0" what SwitchNumber gives, "reads none" and "has an
// empty value" an empty SwitchText, "takes the tab in" a value with the tab,
// "does not see" a flag that IsSwitch misses. Gives how many such claims the
// remark makes.
int ExpectTheDoorReadsWhatTheRemarkSays(const std::string& line, const std::string& remark) {
  SCOPED_TRACE(remark);
  ShortText saved = CmdLine();
  SetCmdLine(ShortText(line));
  std::string first = remark.substr(0, remark.find(' '));
  auto after = [&](const std::string& lead, const std::string& stop) -> std::optional<std::string> {
    std::size_t at = remark.find(lead);
    if (at == std::string::npos) return std::nullopt;
    at += lead.size();
    std::size_t end = remark.find(stop, at);
    if (end == std::string::npos) return std::nullopt;
    return remark.substr(at, end - at);
  };
  int claims = 0;
  if (std::optional<std::string> reads = after("so the door reads ", ": quote the value");
      reads && reads->find('=') != std::string::npos) {
    ++claims;
    std::string name = reads->substr(0, reads->find('='));
    EXPECT_EQ(SwitchText(name).Str(), reads->substr(name.size() + 1));
  }
  if (std::optional<std::string> name = after("so the door reads ", " as 0")) {
    ++claims;
    EXPECT_EQ(SwitchNumber(*name), 0);
  }
  if (remark.find("so the door reads none") != std::string::npos ||
      remark.find(" has an empty value") != std::string::npos) {
    ++claims;
    EXPECT_EQ(SwitchText(first).Str(), "");
  }
  if (std::optional<std::string> name = after("the value of ", " takes the tab in")) {
    ++claims;
    EXPECT_NE(SwitchText(*name).Str().find('\t'), std::string::npos);
  }
  if (remark.find("takes no value, so the door does not see it") != std::string::npos) {
    ++claims;
    EXPECT_FALSE(IsSwitch(first));
  }
  if (std::size_t at = remark.find("the door does not see /"); at != std::string::npos) {
    ++claims;
    std::string name = remark.substr(at + std::string_view("the door does not see ").size());
    EXPECT_FALSE(IsSwitch(name.substr(0, name.find(' '))));
  }
  SetCmdLine(saved);
  return claims;
}

// One row per command line: the remarks it gets, in order.
TEST(SwitchRemarks, CommandLineCases) {
  const RemarkCase cases[] = {
      // The node's usual switches, in any case and with '-' for '/'.
      {" /LOG=C:\\SF\\CALLERS.LOG /sec=10 /20 -debug /NOLABELS", {}},
      {" /LOG='C:\\MY LOGS\\X-1.LOG' /DAT=\"A B\" /syncdelay:'-5' /cmdline=NODE1.CFG", {}},
      {"", {}},
      // A likely typo, with the switch it most likely means.
      {" /LOG=X /sce=100", {{"/sce=100", "is not a switch the door knows (did you mean /sec?)"}}},
      {" /LOG=X /NOLABLES", {{"/NOLABLES", "did you mean /NOLABELS?"}}},
      {" /LOG=X /Q", {{"/Q", "is not a switch the door knows"}}},
      {" /LOG=X --help", {{"--help", "is not a switch the door knows"}}},
      // The value must follow = or : directly.
      {" /LOG=X /sec 10", {{"/sec", "/sec needs a value"}, {"10", "is not a switch"}}},
      {" /LOG=C:\\MY LOGS\\X.LOG", {{"LOGS\\X.LOG", "the value before it ends at the blank"}}},
      {" /LOG= /NOLOG", {{"/LOG=", "/LOG has an empty value"}}},
      {" /LOG=X /syncdelay:-5", {{"/syncdelay:-5", "/syncdelay has an empty value"}}},
      {" /LOG=X /sec=ten", {{"/sec=ten", "ten is not a number, so the door reads /sec as 0"}}},
      // A flag given a value is not the flag.
      {" /LOG=X /DEBUG:", {{"/DEBUG:", "/DEBUG takes no value"}}},
      {" /LOG=X /20=1", {{"/20=1", "a level switch, which takes no value"}}},
      // An unquoted value stops at '-' or '/'; what follows is not a switch of its own.
      {" /LOG=C:\\BBS-2\\X.LOG", {{"/LOG=C:\\BBS-2\\X.LOG", "stops at the -, so the door reads /LOG=C:\\BBS"}}},
      {" /LOG=C:/SF/X.LOG /NOLOG", {{"/LOG=C:/SF/X.LOG", "stops at the /, so the door reads /LOG=C:"}}},
      // Worth knowing, nothing lost.
      {" /LOG=X /POS=1 /pos=2", {{"/pos=2", "/POS is given again: the first one counts", false}}},
      {" /LOG=X /SHHH", {{"/SHHH", "only as the very first word", false}}},
      {" /SHHH /LOG=X", {}},
      {" /shhh /LOG=X", {{"/shhh", "only as the very first word", false}}},
      {" / /LOG=X", {{"/", "is a lone /"}}},
      // Only a blank separates switches; a tab belongs to the switch or the value before it.
      {" /LOG=X /NOTRAP\t/TRAP", {{"/NOTRAP\t", "holds a tab, and only blanks separate switches: the door does not see "
                                                "/NOTRAP"}}},
      {" /LOG=X /sec=10\t/NOLOG", {{"/sec=10\t", "the value of /sec takes the tab in, so the door reads /sec as 0"}}},
      {" /LOG=X\ty /NOLOG", {{"/LOG=X\ty", "the value of /LOG takes the tab in"}}},
  };
  for (const RemarkCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    std::string first = line.empty() ? "" : line.substr(1, line.find(' ', 1) - 1);
    std::vector<SwitchRemark> remarks = SwitchRemarks(ShortText(line), first);
    ASSERT_EQ(remarks.size(), c.remarks.size());
    for (std::size_t i = 0; i < remarks.size(); ++i) {
      EXPECT_EQ(remarks[i].word, c.remarks[i].word);
      EXPECT_NE(remarks[i].remark.find(c.remarks[i].says), std::string::npos) << remarks[i].remark;
      EXPECT_EQ(remarks[i].fault, c.remarks[i].fault);
      // A remark that tells what the door reads tells it in words the check
      // above knows.
      int claims = ExpectTheDoorReadsWhatTheRemarkSays(line, remarks[i].remark);
      if (claims == 0 && (remarks[i].remark.find("the door reads") != std::string::npos ||
                          remarks[i].remark.find("the door does not see") != std::string::npos))
        ADD_FAILURE() << "no check for what this remark says the door reads: " << remarks[i].remark;
    }
  }
}

// Every switch in each form the door takes it draws no remark; each slip
// draws one, with the switch it is a slip of where one is near.
TEST(SwitchRemarks, SlipsNameTheSwitchMeant) {
  struct Slip {
    std::string word;
    std::string meant;
  };
  struct Case {
    const char* line;
    std::vector<Slip> slips;
  };
  const Case cases[] = {
      {" /SHHH /LOG=C:\\SF\\CALLERS.LOG /sec=10 /20 -NOLABELS /notrap /TRAP /DEBUG", {}},
      {" /NOLOG /cmdline:NODE1.CFG /DAT=SFMAIN.DAT /DOOR.SYS /L /POS=3 /ANSI /SYSOP /FRONTEND /DTELOCK", {}},
      {" /syncdelay=5 /LOG='C:\\MY LOGS\\X.LOG'", {}},
      {" /LOG=C:\\X.LOG /sce=100", {{"/sce=100", "/sec"}}},
      {" /NOLBAELS /debgu", {{"/NOLBAELS", "/NOLABELS"}, {"/debgu", "/DEBUG"}}},
      {" /WHATEVER", {{"/WHATEVER", ""}}},
      // Names of one or two letters are near too many to guess.
      {" /Q /LG=X", {{"/Q", ""}, {"/LG=X", ""}}},
      {" //LOG=X", {{"//LOG=X", "/LOG"}}},
      {" LOG=C:\\X.LOG", {{"LOG=C:\\X.LOG", "/LOG"}}},
      {" /NOLOG=1 /LOG /20=x", {{"/NOLOG=1", "/NOLOG"}, {"/LOG", "/LOG"}, {"/20=x", ""}}},
      // The first of a value switch counts, even an empty one.
      {" /LOG= /LOG=X", {{"/LOG=", ""}, {"/LOG=X", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    std::vector<SwitchRemark> remarks = SwitchRemarks(ShortText(line), line.substr(1, line.find(' ', 1) - 1));
    ASSERT_EQ(remarks.size(), c.slips.size());
    for (std::size_t i = 0; i < remarks.size(); ++i) {
      EXPECT_EQ(remarks[i].word, c.slips[i].word);
      EXPECT_EQ(remarks[i].meant, c.slips[i].meant);
      if (!c.slips[i].meant.empty() && remarks[i].remark.find(c.slips[i].meant) == std::string::npos)
        ADD_FAILURE() << remarks[i].remark;
    }
  }
}

// The record layer's version word is known as the tail's first word only.
TEST(SwitchRemarks, VersionWordCountsOnlyFirst) {
  std::string word = hostdata::XorText(hostdata::kScrambledVersionWord, hostdata::kVersionKey).Str();
  EXPECT_TRUE(SwitchRemarks(ShortText(" " + word + " /NOLOG"), word).empty());
  EXPECT_EQ(SwitchRemarks(ShortText(" /NOLOG " + word), "/NOLOG").size(), 1u);
}

// The table holds every switch the door's sources ask about, with the kind
// of the query that asks: a switch added to the door without the table
// would make the check call it unknown.
TEST(SwitchRemarks, TableHoldsEverySwitchTheDoorAsksAbout) {
  const std::regex query(R"re((IsSwitch|SwitchText|SwitchNumber)\("(/[^"]*)"\))re");
  int found = 0;
  for (const char* dir : {"runtime", "platform", "hostdata", "environment", "console", "session"}) {
    std::string top = std::string(LISTARA_SOURCE_DIR) + "/" + dir;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
      std::string path = entry.path().string();
      if (!path.ends_with(".cc") || path.ends_with("_test.cc")) continue;
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      std::string source = text.str();
      for (std::sregex_iterator m(source.begin(), source.end(), query), end; m != end; ++m) {
        std::string kind = (*m)[1], name = (*m)[2];
        SCOPED_TRACE(path + ": " + kind + " " + name);
        ++found;
        const KnownSwitch* known = nullptr;
        for (const KnownSwitch& k : KnownSwitches())
          if (k.name == name) known = &k;
        ASSERT_NE(known, nullptr);
        if (kind == "IsSwitch") {
          EXPECT_EQ(known->kind, SwitchKind::kFlag);
        } else if (kind == "SwitchNumber") {
          EXPECT_EQ(known->kind, SwitchKind::kNumber);
        } else {
          EXPECT_NE(known->kind, SwitchKind::kFlag);
        }
      }
    }
  }
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace environment
