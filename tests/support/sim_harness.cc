/*
 * Gives tests a scratch directory and a simulated machine, each undone by its destructor.
 * SimHarness makes its machine the current one on construction, so code that asks platform::M()
 * gets it, and puts the earlier one back at the end. Harnesses that overlap must therefore end in
 * reverse order.
 */
#include "tests/support/sim_harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/machine.h"
#include "runtime/system.h"

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "listara-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code remove_all reports failure without throwing a filesystem error out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Join(std::string_view relative) const { return path_ + "/" + std::string(relative); }

void TempDir::Write(std::string_view relative, std::string_view bytes) const {
  std::filesystem::path target = Join(relative);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(std::string_view relative) const { return ReadFile(Join(relative)); }

bool TempDir::Exists(std::string_view relative) const { return std::filesystem::exists(Join(relative)); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

SimHarness::SimHarness(platform::SimOptions options)
    : machine_(std::make_unique<platform::SimMachine>(std::move(options))),
      previous_(platform::HaveMachine() ? &platform::M() : nullptr) {
  // previous_ is set in the initializer list, before this call replaces the current machine.
  platform::SetMachine(machine_.get());
}

// This body runs before machine_ is destroyed, so the global pointer has left the machine by then.
SimHarness::~SimHarness() { platform::SetMachine(previous_); }

int SimHarness::Run(const std::function<void()>& body) { return runtime::Run(body); }

}  // namespace testing_support
