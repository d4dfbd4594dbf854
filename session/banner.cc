/*
 * Builds the title banner twice, once in shade characters alone and once with ANSI colour
 * sequences, as ready-made rows of text. Both versions draw the same panel: a frame, four text
 * rows of large letters from TitleRow, a centred credit, and a shadow at the right and below.
 * MakePlain and MakeAnsi each run once, on the first call of their public function, and later
 * calls return the same rows. A change to the layout has to be made in both, since each spells out
 * its own rows.
 */
#include "session/banner.h"

#include <array>
#include <string>

#include "environment/text_utils.h"

namespace session {
namespace {

using runtime::ShortText;

// Single bytes of code page 437, so one char is one screen column and the widths below can be
// counted in characters. A multi-byte encoding would break every count.
constexpr char kMedium = '\xB1';
constexpr char kLight = '\xB0';
constexpr char kFull = '\xDB';
constexpr char kLower = '\xDC';
constexpr char kUpper = '\xDF';
constexpr const char* kCredit = "From Ned Varrick of the Corvane BBS";
constexpr const char* kEsc = "\x1b";

// The title's letters on a grid of 7 columns by 8 pixel rows; each pair of
// pixel rows becomes one text row of full, upper-half and lower-half blocks.
constexpr std::array<const char*, 8> kL = {"##.....", "##.....", "##.....", "##.....",
                                           "##.....", "##.....", "#######", "......."};
constexpr std::array<const char*, 8> kI = {"#######", "..###..", "..###..", "..###..",
                                           "..###..", "..###..", "#######", "......."};
constexpr std::array<const char*, 8> kS = {".######", "##.....", "##.....", ".#####.",
                                           ".....##", ".....##", "######.", "......."};
constexpr std::array<const char*, 8> kT = {"#######", "..###..", "..###..", "..###..",
                                           "..###..", "..###..", "..###..", "......."};
constexpr std::array<const char*, 8> kA = {"..###..", ".##.##.", "##...##", "##...##",
                                           "#######", "##...##", "##...##", "......."};
constexpr std::array<const char*, 8> kR = {"######.", "##...##", "##...##", "######.",
                                           "##.##..", "##..##.", "##...##", "......."};

// One of the four rows of the title, 55 columns: seven letters and six gaps.
std::string TitleRow(int row) {
  const std::array<const std::array<const char*, 8>*, 7> word = {&kL, &kI, &kS, &kT, &kA, &kR, &kA};
  std::string out;
  for (std::size_t letter = 0; letter < word.size(); ++letter) {
    if (letter > 0) out += ' ';
    const auto& glyph = *word[letter];
    for (int col = 0; col < 7; ++col) {
      // Text row r joins pixel rows 2r and 2r + 1, so row must be 0 to 3. In row 0 the letter A
      // pairs "..###.." with ".##.##.": column 1 has only the bottom pixel and gives a lower half,
      // column 2 has both and gives a full block, column 3 has only the top and gives an upper
      // half.
      bool top = glyph[static_cast<std::size_t>(row * 2)][col] == '#';
      bool bottom = glyph[static_cast<std::size_t>(row * 2 + 1)][col] == '#';
      out += top && bottom ? kFull : top ? kUpper : bottom ? kLower : ' ';
    }
  }
  return out;
}

// The count must not be negative: the cast would turn it into a huge length.
std::string Run(int count, char c) { return std::string(static_cast<std::size_t>(count), c); }
std::string Credit() { return environment::CentreText(kCredit, 59).Str(); }

std::vector<ShortText> MakePlain() {
  std::vector<ShortText> rows;
  std::string top = "  " + Run(67, kMedium);
  std::string open = "  " + Run(4, kMedium) + Run(59, ' ') + Run(4, kMedium);
  // The inside must be exactly 59 columns: 2 + 4 + 59 + 2 + 2 makes the 69 of the other rows. A
  // title row gets there as 2 + 55 + 2.
  auto panel = [](const std::string& inside) {
    return "  " + Run(4, kMedium) + inside + Run(2, kLight) + Run(2, kMedium);
  };
  rows.emplace_back("");
  rows.emplace_back(top);
  rows.emplace_back(top);
  rows.emplace_back(open);
  for (int r = 0; r < 4; ++r) rows.emplace_back(panel("  " + TitleRow(r) + "  "));
  rows.emplace_back(panel(Run(59, ' ')));
  rows.emplace_back(panel(Credit()));
  rows.emplace_back(panel(Run(59, ' ')));
  rows.emplace_back("  " + Run(5, kMedium) + Run(60, kLight) + Run(2, kMedium));
  rows.emplace_back(top);
  return rows;
}

// Each colour stays on until the next sequence, so the order within a line matters. The frame
// sequence starts with 0, which also ends the bold of the title; plain_inner does the same but
// keeps the blue background for the rest of the panel.
std::vector<ShortText> MakeAnsi() {
  const std::string frame = std::string(kEsc) + "[0;34;40m";
  const std::string inner = std::string(kEsc) + "[44m";
  const std::string bright = std::string(kEsc) + "[1;37m";
  const std::string plain_inner = std::string(kEsc) + "[0;44m";
  const std::string shadow = std::string(kEsc) + "[30m";
  const std::string black = std::string(kEsc) + "[40m";
  // The shadow is drawn in black as foreground on full blocks, so the blue background cannot show
  // through.
  auto panel = [&](const std::string& inside) {
    return frame + "  " + Run(4, kMedium) + inside + shadow + Run(2, kFull) + frame + Run(2, kMedium);
  };
  std::string top = frame + "  " + Run(67, kMedium);
  std::vector<ShortText> lines;
  lines.emplace_back(std::string(kEsc) + "[40m");
  lines.emplace_back(top);
  lines.emplace_back(top);
  lines.emplace_back(frame + "  " + Run(4, kMedium) + inner + Run(59, ' ') + frame + Run(4, kMedium));
  for (int r = 0; r < 4; ++r)
    lines.emplace_back(panel(inner + "  " + bright + TitleRow(r) + plain_inner + "  "));
  lines.emplace_back(panel(inner + Run(59, ' ')));
  lines.emplace_back(panel(inner + bright + Credit() + plain_inner));
  lines.emplace_back(panel(inner + Run(59, ' ')));
  // Below the panel the shadow is blanks on a black background, one column further right than the
  // panel's left edge.
  lines.emplace_back(frame + "  " + Run(5, kMedium) + black + Run(60, ' ') + frame + Run(2, kMedium));
  lines.emplace_back(top);
  lines.emplace_back(std::string(kEsc) + "[0m");
  return lines;
}

}  // namespace

// The static is filled on the first call and lives to the end of the program, so callers may keep
// the reference.
const std::vector<ShortText>& PlainBanner() {
  static const std::vector<ShortText> rows = MakePlain();
  return rows;
}

const std::vector<ShortText>& AnsiBanner() {
  static const std::vector<ShortText> lines = MakeAnsi();
  return lines;
}

}  // namespace session
