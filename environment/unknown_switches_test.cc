#include "environment/unknown_switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace environment {
namespace {

struct Case {
  const char* line;
  std::vector<std::string> words;  // each "word|suggestion"
};

std::vector<std::string> Found(const char* line) {
  std::vector<std::string> out;
  for (const UnknownSwitch& u : UnknownSwitches(line)) out.push_back(u.word.Str() + "|" + u.suggestion.Str());
  return out;
}

TEST(UnknownSwitches, WordsTheDoorTakesForNoSwitch) {
  const Case cases[] = {
      // Every switch of the door, in the forms it takes them.
      {" /LOG=C:\\SF\\CALLERS.LOG /sec=10 /20 -NOLABELS /notrap /TRAP /DEBUG /SHHH", {}},
      {" /NOLOG /cmdline:NODE1.CFG /DAT=SFMAIN.DAT /DOOR.SYS /L /POS=3 /ANSI /SYSOP /FRONTEND /DTELOCK", {}},
      {" /syncdelay=5 /LOG='C:\\MY LOGS\\X.LOG' /LOG=", {}},
      // Slips of the pen, with the switch they are closest to.
      {" /LOG=C:\\X.LOG /sce=100", {"/sce=100|/sec="}},
      {" /NOLBAELS /debgu", {"/NOLBAELS|/NOLABELS", "/debgu|/DEBUG"}},
      {" /WHATEVER", {"/WHATEVER|"}},
      {" /Q", {"/Q|"}},
      // A value ends at '-' or '/': what is left over is a switch of its own.
      {" /LOG=C:\\BBS-2\\X.LOG", {"-2\\X.LOG|"}},
      {" /LOG=C:/SF/CALLERS.LOG", {"/SF|", "/CALLERS.LOG|"}},
      // A blank ends it too: the rest is no switch at all.
      {" /LOG=C:\\MY LOGS\\X.LOG", {"LOGS\\X.LOG|"}},
      {" LOG=C:\\X.LOG", {"LOG=C:\\X.LOG|/LOG="}},
      // A flag with a value, a value switch without one, a level with a value.
      {" /NOLOG=1 /LOG /20=x", {"/NOLOG=1|/NOLOG", "/LOG|/LOG=", "/20=x|"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.line), c.words) << c.line;
}

}  // namespace
}  // namespace environment
