// Test support for the door-environment units: a scratch directory mapped
// as drive C:, a simulated machine whose current directory is C:\DOOR, and
// every piece of start-up state put back before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "environment/door_info.h"
#include "environment/host_settings.h"
#include "environment/switches.h"
#include "hostdata/shared_text.h"
#include "platform/dos_files.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "runtime/command_tail.h"
#include "runtime/files.h"
#include "tests/support/sim_harness.h"

namespace environment_test {

inline platform::SimOptions EnvOptions(const testing_support::TempDir& dir,
                                       std::vector<std::string> environment = {}) {
  platform::SimOptions options;
  options.environment = {"LISTARA_DRIVE_C=" + dir.path()};
  for (std::string& entry : environment) options.environment.push_back(std::move(entry));
  options.host_cwd = dir.Join("DOOR");
  return options;
}

inline void ResetEnvironmentState() {
  runtime::SetCommandTail("");
  environment::SetCmdLine("");
  environment::ResetHostSettings();
  environment::Door() = {};
  environment::DropFileName() = "SFDOORS.DAT";
  hostdata::ResetSharedText();
  runtime::SetFileMode(runtime::kDefaultFileMode);
}

class EnvTest : public ::testing::Test {
 protected:
  explicit EnvTest(std::vector<std::string> environment = {})
      : made_door_dir_(MakeDoorDir(dir)), sim(EnvOptions(dir, std::move(environment))) {
    ResetEnvironmentState();
  }
  ~EnvTest() override { ResetEnvironmentState(); }

  platform::SimMachine& m() { return sim.machine(); }
  std::string Console() const { return sim.Console(); }
  std::vector<platform::ToneSpan> Tones() { return m().tones().Spans(m().Ticks()); }
  // The frequencies sounded, silences left out.
  std::vector<std::uint16_t> Pitches() {
    std::vector<std::uint16_t> hz;
    for (const platform::ToneSpan& span : Tones())
      if (span.hz != 0) hz.push_back(span.hz);
    return hz;
  }
  // Runs body as a whole program with this command tail, which is also the
  // working command line (the switch file aside).
  int Run(const std::string& tail, const std::function<void()>& body) {
    runtime::SetCommandTail(tail);
    environment::SetCmdLine(tail);
    return sim.Run(body);
  }

  testing_support::TempDir dir;

 private:
  static bool MakeDoorDir(const testing_support::TempDir& d) {
    std::filesystem::create_directories(d.Join("DOOR"));
    return true;
  }
  bool made_door_dir_;

 protected:
  testing_support::SimHarness sim;
};

}  // namespace environment_test
