// For the fuzz targets that read files: a scratch directory that every
// drive letter maps to, and a fresh simulated machine for each input, so
// that no input can reach the host's own files or carry state to the next.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "environment/door_info.h"
#include "environment/host_settings.h"
#include "environment/switches.h"
#include "hostdata/shared_text.h"
#include "platform/sim_machine.h"
#include "runtime/command_tail.h"
#include "runtime/files.h"

namespace fuzzing {

class SimSandbox {
 public:
  explicit SimSandbox(std::vector<std::string> environment = {}) {
    std::vector<std::string> entries;
    for (char drive = 'A'; drive <= 'Z'; ++drive)
      entries.push_back(std::string("LISTARA_DRIVE_") + drive + "=" + Root());
    for (std::string& entry : environment) entries.push_back(std::move(entry));
    platform::SimOptions options;
    options.environment = std::move(entries);
    options.host_cwd = Root();
    machine_ = std::make_unique<platform::SimMachine>(std::move(options));
    platform::SetMachine(machine_.get());
    runtime::SetCommandTail("");
    environment::SetCmdLine("");
    environment::ResetHostSettings();
    environment::Door() = {};
    environment::DropFileName() = "SFDOORS.DAT";
    hostdata::ResetSharedText();
    runtime::SetFileMode(runtime::kDefaultFileMode);
  }
  ~SimSandbox() {
    platform::SetMachine(nullptr);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Root(), ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }
  SimSandbox(const SimSandbox&) = delete;
  SimSandbox& operator=(const SimSandbox&) = delete;

  platform::SimMachine& machine() { return *machine_; }

  void Write(const std::string& name, std::string_view bytes) {
    std::ofstream out(Root() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // One scratch directory for the whole process, removed at its end. The
  // name is never destroyed, so the exit handler can still use it.
  static const std::string& Root() {
    static const std::string& root = *[] {
      std::string pattern = (std::filesystem::temp_directory_path() / "listara-fuzz-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) ::abort();
      auto* kept = new std::string(pattern);
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Root(), ignored);
      });
      return kept;
    }();
    return root;
  }

 private:
  std::unique_ptr<platform::SimMachine> machine_;
};

}  // namespace fuzzing
