#include "environment/host_settings.h"

namespace environment {
namespace {
NodeRecord g_node;
SystemRecord g_system;
bool g_loaded = false;
}  // namespace

NodeRecord& Node() { return g_node; }
SystemRecord& System() { return g_system; }
bool SettingsLoaded() { return g_loaded; }
void CheckHostFiles(const ShortText&) {}
void LoadHostSettings(const ShortText&) {}
void ResetHostSettings() {
  g_node = {};
  g_system = {};
  g_loaded = false;
}

}  // namespace environment
