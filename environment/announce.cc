/*
 * Draws text straight to the screen at the cursor's row and uses plain line breaks to move down,
 * so each break must come before the row is read.
 */
#include "environment/announce.h"

#include "console/local_screen.h"
#include "console/session_clock.h"
#include "environment/door_info.h"
#include "environment/text_utils.h"
#include "runtime/console_io.h"

namespace environment {
namespace {

constexpr char kDiamond = 4;  // code page 437
constexpr std::uint8_t kYellow = 14, kBlue = 1;

void ShowOnCursorRow(const ShortText& text) {
  // PutTextAt gets the full screen width, so the blue bar spans the whole row.
  console::PutTextAt(1, console::CursorRow(), kYellow, kBlue, CentreText(text, console::kScreenColumns));
}

}  // namespace

void AnnounceCaller(const ShortText& title) {
  runtime::WriteLn();
  ShowOnCursorRow(ShortText(1, kDiamond) + " " + title + " " + ShortText(1, kDiamond));
  runtime::WriteLn();
  ShowOnCursorRow(Door().UserName + " logged on with " + NumText(console::MinutesLeft()) + " minutes left...");
  runtime::WriteLn();
}

}  // namespace environment
