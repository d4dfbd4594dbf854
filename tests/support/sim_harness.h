// Test support: a scratch directory, and a simulated machine installed as
// the current machine for the length of a test.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sim_machine.h"

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(std::string_view relative) const;
  // Writes a file (creating directories on the way) with exactly these bytes.
  void Write(std::string_view relative, std::string_view bytes) const;
  std::string Read(std::string_view relative) const;
  bool Exists(std::string_view relative) const;

 private:
  std::string path_;
};

// Installs a SimMachine as platform::M() and takes it away again.
class SimHarness {
 public:
  explicit SimHarness(platform::SimOptions options = {});
  ~SimHarness();

  platform::SimMachine& machine() { return *machine_; }
  // Runs body as a whole program (runtime::Run) and gives its exit code.
  int Run(const std::function<void()>& body);
  // The console bytes written so far.
  std::string Console() const { return machine_->ConsoleBytes(); }

 private:
  std::unique_ptr<platform::SimMachine> machine_;
  platform::Machine* previous_ = nullptr;
};

// Reads a whole host file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace testing_support
