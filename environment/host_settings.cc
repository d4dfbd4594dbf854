#include "environment/host_settings.h"

#include <algorithm>
#include <array>

#include "console/local_screen.h"
#include "environment/journal.h"
#include "hostdata/shared_text.h"
#include "platform/dos_files.h"
#include "platform/host_failure.h"
#include "platform/machine.h"
#include "runtime/binary_file.h"
#include "runtime/console_io.h"
#include "runtime/crt.h"
#include "runtime/files.h"
#include "session/alarms.h"

namespace environment {
namespace {

constexpr std::uint32_t kRecordBytes = 256;
constexpr std::uint32_t kRetryWaitMs = 500;
// The run time's answer to a read that brought fewer bytes than a record.
constexpr std::uint16_t kDiskReadError = 100;

constexpr std::size_t kSystemDirOffset = 18;
constexpr std::size_t kSystemDirMax = 28;
constexpr std::size_t kListingDirOffset = 47;
constexpr std::size_t kAllAreasOffset = 15;

using Record = std::array<std::uint8_t, kRecordBytes>;

NodeRecord g_node;
SystemRecord g_system;
bool g_loaded = false;

// A length-prefixed text that stays inside its field and the record,
// whatever its length byte says.
ShortText FieldText(const Record& record, std::size_t offset, std::size_t max_chars) {
  std::size_t length = record[offset];
  length = std::min({length, max_chars, kRecordBytes - offset - 1});
  return ShortText(std::string_view(reinterpret_cast<const char*>(record.data()) + offset + 1, length));
}

NodeRecord DecodeNode(const Record& record) {
  NodeRecord node;
  node.NodeSystemDir = FieldText(record, kSystemDirOffset, kSystemDirMax);
  node.ListingDir = FieldText(record, kListingDirOffset, kRecordBytes - kListingDirOffset - 1);
  return node;
}

SystemRecord DecodeSystem(const Record& record) {
  SystemRecord system;
  system.AllAreasLevel = static_cast<std::uint16_t>(record[kAllAreasOffset] | record[kAllAreasOffset + 1] << 8);
  return system;
}

// Opens a settings file for 256-byte records with this sharing kind,
// trying again every half second for ten seconds while it is held.
std::uint16_t OpenSettingsFile(runtime::BinaryFile& file, const ShortText& name, std::uint8_t kind) {
  hostdata::SetShareMode(kind);
  file.Assign(name);
  double start = hostdata::SecondsOfDay();
  std::uint16_t code = 0;
  for (;;) {
    code = file.Reset(kRecordBytes);
    bool retry = hostdata::IsRetryableError(static_cast<std::int16_t>(code));
    if (retry) runtime::Delay(kRetryWaitMs);
    if (!retry || hostdata::RetryTimeUp(start, kSettingsRetryLimitS)) break;
  }
  hostdata::SetShareMode(hostdata::ShareCompatible);
  return code;
}

std::uint16_t ReadRecord(runtime::BinaryFile& file, Record& record);

// The same open tried once.
std::uint16_t OpenSettingsFileOnce(runtime::BinaryFile& file, const ShortText& name, std::uint8_t kind) {
  hostdata::SetShareMode(kind);
  file.Assign(name);
  std::uint16_t code = file.Reset(kRecordBytes);
  hostdata::SetShareMode(hostdata::ShareCompatible);
  return code;
}

// One open, one read of the first record (unless read is false), and the close.
SettingsFileLook LookAtFile(const ShortText& name, std::uint8_t kind, Record& record, bool read = true) {
  SettingsFileLook look;
  look.path = name;
  look.tried = true;
  runtime::BinaryFile file;
  // Each failure is told at once, before the next file call leaves a note
  // of its own.
  auto said = [&look] {
    if (const platform::HostFailure* f = platform::LastHostFailure(look.code))
      look.host_said = platform::HostReason(*f);
  };
  look.code = OpenSettingsFileOnce(file, name, kind);
  if (look.code != 0) {
    said();
    return look;
  }
  look.opened = true;
  if (read) look.code = ReadRecord(file, record);
  if (look.code != 0) said();
  std::uint16_t closed = file.Close();
  if (look.code == 0) look.code = closed;
  return look;
}

// One read of the first record; a short file is a read error.
std::uint16_t ReadRecord(runtime::BinaryFile& file, Record& record) {
  record.fill(0);
  std::uint32_t records = 0;
  std::uint16_t code = file.Seek(0);
  if (code == 0) code = file.BlockRead(record.data(), 1, records);
  if (code == 0 && records < 1) {
    code = kDiskReadError;
    // No host call failed: what the sysop is told names the file all the same.
    platform::NoteHostFailure({code, std::string(file.Name().View()),
                               platform::M().files().Resolve(file.Name().View()).path, 0,
                               "it is shorter than one record of " + std::to_string(kRecordBytes) + " bytes"});
  }
  return code;
}

void CheckedReadRecord(runtime::BinaryFile& file, Record& record) { runtime::CheckIo(ReadRecord(file, record)); }

// The first record, read again while another program holds it; what
// still fails ends the program.
void ReadFirstRecord(runtime::BinaryFile& file, Record& record) {
  double start = hostdata::SecondsOfDay();
  std::uint16_t code = 0;
  for (;;) {
    code = ReadRecord(file, record);
    bool retry = hostdata::IsRetryableError(static_cast<std::int16_t>(code));
    if (retry) {
      runtime::Delay(kRetryWaitMs);
      if (hostdata::RetryTimeUp(start, kSettingsRetryLimitS)) {
        CheckedReadRecord(file, record);
        code = 0;
      }
    }
    if (!hostdata::IsRetryableError(static_cast<std::int16_t>(code)) || hostdata::RetryTimeUp(start, kSettingsRetryLimitS))
      break;
  }
  runtime::CheckIo(code);
  runtime::CheckIo(file.Close());
}

[[noreturn]] void InstallationReport(const ShortText& path, bool extra_line, std::uint16_t code) {
  JournalFailure("installation check: cannot open " + path, code);
  JournalEndCause("installation report for " + path);
  runtime::WriteLn("An error has occurred");
  runtime::WriteLn();
  runtime::WriteLn("BE SURE TO CHECK YOUR INSTALLATION OF THIS PROGRAM!");
  runtime::WriteLn("Attempted to find " + path);
  runtime::WriteLn();
  runtime::WriteLn("Possible problems are:");
  runtime::WriteLn();
  runtime::WriteLn("There may have been trouble locating the environment variable SFPATH");
  runtime::WriteLn("You may have forgotten to use the /P parameter");
  runtime::WriteLn("You may have a corrupted SFDOORS file");
  if (extra_line) runtime::WriteLn();
  console::ShowNormalCursor();
  session::ShortBeep();
  runtime::WriteLn("Press ENTER to continue...");
  runtime::ReadLn();
  runtime::Halt(0);
}

}  // namespace

NodeRecord& Node() { return g_node; }
SystemRecord& System() { return g_system; }
bool SettingsLoaded() { return g_loaded; }

void CheckHostFiles(const ShortText& dir) {
  runtime::BinaryFile file;
  ShortText node_path = dir + kNodeFileName;
  if (std::uint16_t code = OpenSettingsFile(file, node_path, hostdata::ShareReadDenyWrite); code != 0)
    InstallationReport(node_path, true, code);
  Record record;
  CheckedReadRecord(file, record);
  runtime::CheckIo(file.Close());
  // The directory exactly as the BBS wrote it: no separator is added here.
  ShortText system_path = DecodeNode(record).NodeSystemDir + kSystemFileName;
  if (std::uint16_t code = OpenSettingsFile(file, system_path, hostdata::ShareReadDenyWrite); code != 0)
    InstallationReport(system_path, false, code);
  runtime::CheckIo(file.Close());
}

void LoadHostSettings(const ShortText& dir) {
  ShortText d = dir;
  if (d.Length() > 3 && d.Last() != '\\') d += '\\';
  runtime::BinaryFile file;
  if (OpenSettingsFile(file, d + kNodeFileName, hostdata::ShareReadDenyNone) != 0) return;
  Record record;
  ReadFirstRecord(file, record);
  NodeRecord node = DecodeNode(record);
  // The backslash is kept even on a directory of the full 28 characters:
  // cutting it off again would name the wrong file.
  if (node.NodeSystemDir.Last() != '\\') node.NodeSystemDir += '\\';
  if (OpenSettingsFile(file, node.NodeSystemDir + kSystemFileName, hostdata::ShareReadDenyNone) != 0) return;
  ReadFirstRecord(file, record);
  // Both records or neither: a failed load leaves the old ones alone.
  g_node = node;
  g_system = DecodeSystem(record);
  g_loaded = true;
}

HostSettingsLook LookAtHostSettings(const ShortText& dir) {
  HostSettingsLook look;
  Record record;
  look.check_node = LookAtFile(dir + kNodeFileName, hostdata::ShareReadDenyWrite, record);
  if (look.check_node.code == 0)
    look.check_system =
        LookAtFile(DecodeNode(record).NodeSystemDir + kSystemFileName, hostdata::ShareReadDenyWrite, record, false);

  ShortText d = dir;
  if (d.Length() > 3 && d.Last() != '\\') d += '\\';
  look.load_node = LookAtFile(d + kNodeFileName, hostdata::ShareReadDenyNone, record);
  if (look.load_node.code != 0) return look;
  look.node = DecodeNode(record);
  if (look.node.NodeSystemDir.Last() != '\\') look.node.NodeSystemDir += '\\';
  look.load_system = LookAtFile(look.node.NodeSystemDir + kSystemFileName, hostdata::ShareReadDenyNone, record);
  if (look.load_system.code != 0) return look;
  look.system = DecodeSystem(record);
  look.loaded = true;
  return look;
}

void ResetHostSettings() {
  g_node = {};
  g_system = {};
  g_loaded = false;
}

}  // namespace environment
