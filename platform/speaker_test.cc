/*
 * Checks which speaker class a setting yields and the exact text a file recording leaves.
 */
#include "platform/speaker.h"

#include <gtest/gtest.h>

#include "tests/support/sim_harness.h"

namespace platform {
namespace {

TEST(Speaker, SettingChoosesTheBackend) {
  EXPECT_NE(dynamic_cast<SilentSpeaker*>(MakeHostSpeaker({}).get()), nullptr);
  EXPECT_NE(dynamic_cast<SilentSpeaker*>(MakeHostSpeaker({"LISTARA_SPEAKER=off"}).get()), nullptr);
  // The setting alone picks the class, so this holds even where no console device can be opened.
  EXPECT_NE(dynamic_cast<ConsoleSpeaker*>(MakeHostSpeaker({"LISTARA_SPEAKER=console"}).get()), nullptr);
  testing_support::TempDir dir;
  EXPECT_NE(dynamic_cast<FileRecordingSpeaker*>(
                MakeHostSpeaker({"LISTARA_SPEAKER=" + dir.Join("tones.txt")}).get()),
            nullptr);
}

TEST(Speaker, FileRecordsEachToneAndSilenceWithItsLength) {
  testing_support::TempDir dir;
  {
    FileRecordingSpeaker speaker(dir.Join("tones.txt"));
    speaker.Tone(900, 100);
    speaker.Tone(900, 120);  // the same tone goes on
    speaker.Tone(0, 175);
    speaker.Tone(600, 250);
    // The flush ends the 600 Hz tone at 350, giving its 100 ms; without it that line would be
    // absent.
    speaker.Flush(350);
  }
  EXPECT_EQ(dir.Read("tones.txt"), "tone 900 75\nsilence 75\ntone 600 100\n");
}

}  // namespace
}  // namespace platform
