/*
 * Checks the translation of paths in both directions, and of environment entries that contain
 * them. Tests that resolve DOS names to the host create real files in a TempDir, because that
 * lookup reads the disk. The DOS form and the environment tests use invented paths, since those
 * conversions work on text alone.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include "tests/support/sim_harness.h"

namespace platform {
namespace {

using testing_support::TempDir;

TEST(DriveMap, ResolvesNamesWithoutRegardToCase) {
  TempDir dir;
  dir.Write("sf/SfFArea.dat", "x");
  DriveMap map;
  map.Map('C', dir.path());
  HostPath p = map.ToHost("C:\\SF\\SFFAREA.DAT", "/");
  EXPECT_EQ(p.path, dir.Join("sf/SfFArea.dat"));
  EXPECT_FALSE(p.directory_missing);

  HostPath forward = map.ToHost("c:/sf/sffarea.dat", "/");
  EXPECT_EQ(forward.path, dir.Join("sf/SfFArea.dat"));
}

// Relies on a host file system that tells case apart; elsewhere the two writes would land in one
// file.
TEST(DriveMap, PrefersAnExactMatch) {
  TempDir dir;
  dir.Write("Name.txt", "1");
  dir.Write("NAME.TXT", "2");
  DriveMap map;
  map.Map('C', dir.path());
  EXPECT_EQ(map.ToHost("C:\\NAME.TXT", "/").path, dir.Join("NAME.TXT"));
  EXPECT_EQ(map.ToHost("C:\\Name.txt", "/").path, dir.Join("Name.txt"));
}

TEST(DriveMap, TellsAMissingDirectoryFromAMissingFile) {
  TempDir dir;
  dir.Write("sf/x", "");
  DriveMap map;
  map.Map('C', dir.path());
  EXPECT_FALSE(map.ToHost("C:\\SF\\NOFILE.DAT", "/").directory_missing);
  EXPECT_TRUE(map.ToHost("C:\\NODIR\\FILE.DAT", "/").directory_missing);
  // The lookup does find "x", but it is not a directory, so the flag is set just as for a missing
  // name.
  EXPECT_TRUE(map.ToHost("C:\\SF\\X\\FILE.DAT", "/").directory_missing);  // X is a file
  // A fresh map has C: and Z: alone, so Q: has no root.
  EXPECT_TRUE(map.ToHost("Q:\\FILE.DAT", "/").drive_invalid);
}

TEST(DriveMap, RelativePathsAndDriveRoots) {
  TempDir dir;
  dir.Write("bbs/work/a.txt", "");
  DriveMap map;
  map.Map('C', dir.path());
  std::string cwd = dir.Join("bbs/work");
  EXPECT_EQ(map.ToHost("A.TXT", cwd).path, dir.Join("bbs/work/a.txt"));
  EXPECT_EQ(map.ToHost("..\\WORK\\A.TXT", cwd).path, dir.Join("bbs/work/a.txt"));
  EXPECT_EQ(map.ToHost("\\BBS", cwd).path, dir.Join("bbs"));
  // A drive letter without a separator means the working directory, because C: holds cwd here;
  // with "C:\" the walk would begin at the root.
  EXPECT_EQ(map.ToHost("C:A.TXT", cwd).path, dir.Join("bbs/work/a.txt"));
  // ".." stops at the drive's root, as on DOS.
  EXPECT_EQ(map.ToHost("C:\\..\\..\\BBS", cwd).path, dir.Join("bbs"));
}

TEST(DriveMap, DosFormTakesLongestRootEarliestLetter) {
  DriveMap map;
  map.Map('D', "/srv/bbs");
  map.Map('E', "/srv/bbs/files");
  EXPECT_EQ(map.ToDos("/srv/bbs/sf"), "D:\\SF");
  EXPECT_EQ(map.ToDos("/srv/bbs/files/utils"), "E:\\UTILS");
  // C: and Z: both have the host root and tie, so the earlier letter is chosen. D: and E: do not
  // hold this path.
  EXPECT_EQ(map.ToDos("/home/sysop/Door"), "C:\\HOME\\SYSOP\\DOOR");
  EXPECT_EQ(map.ToDos("/"), "C:\\");
  // Shares the text of D:'s root but not a whole component, so it falls back to C:.
  EXPECT_EQ(map.ToDos("/srv/bbsx"), "C:\\SRV\\BBSX");
}

TEST(DriveMap, EnvironmentMapsDrives) {
  // The trailing slash must be stripped from D:'s root, and the entry without a letter ignored.
  DriveMap map = DriveMap::FromEnvironment({"LISTARA_DRIVE_D=/srv/bbs/", "LISTARA_DRIVE_=x", "OTHER=1"}, "/");
  EXPECT_EQ(map.Root('D'), "/srv/bbs");
  EXPECT_EQ(map.Root('C'), "/");
  EXPECT_FALSE(map.Root('E').has_value());
}

TEST(DosPathList, HostListBecomesDosDirectories) {
  DriveMap map;
  map.Map('D', "/opt/door");
  // "/opt/door/bin" is inside D:'s root and becomes "D:\BIN", while the others fall to C:. The
  // empty entry between the two colons disappears without leaving an extra ';'.
  EXPECT_EQ(DosPathList("/usr/bin:/opt/door/bin::/bin", map, "/"), "C:\\USR\\BIN;D:\\BIN;C:\\BIN");
  EXPECT_EQ(DosPathList("C:\\UTIL;D:\\BIN", map, "/"), "C:\\UTIL;D:\\BIN");
  // With neither ';' nor a leading '/', the backslash alone marks this as a DOS list to be kept.
  EXPECT_EQ(DosPathList("C:\\UTIL", map, "/"), "C:\\UTIL");
}

TEST(DosEnvironmentEntry, PathAndSfpathInHostFormBecomeDosForms) {
  DriveMap map;
  map.Map('C', "/srv/bbs");
  // Both default drives are moved off the host root; otherwise "/elsewhere/SF" would have a DOS
  // form and the case for an unheld directory would test nothing.
  map.Map('Z', "/srv/z");
  struct Case {
    const char* entry;
    const char* dos;
  } cases[] = {
      {"SFPATH=/srv/bbs/SF", "SFPATH=C:\\SF"},
      {"SFPATH=/srv/bbs/sf/", "SFPATH=C:\\SF"},
      {"SFPATH= /srv/bbs/SF ", "SFPATH=C:\\SF"},        // blanks around it, as the DOS form's are
      {"sfpath=/srv/bbs/SF", "sfpath=C:\\SF"},          // the name as the sysop wrote it
      {"SFPATH=/srv/bbs/../bbs/SF", "SFPATH=C:\\SF"},
      {"SFPATH=/srv/bbs", "SFPATH=C:\\"},
      {"SFPATH=C:\\SF", "SFPATH=C:\\SF"},              // already DOS
      {"SFPATH=/elsewhere/SF", "SFPATH=/elsewhere/SF"},  // no drive holds it
      {"SFPATH=", "SFPATH="},
      {"SFPATHX=/srv/bbs/SF", "SFPATHX=/srv/bbs/SF"},
      {"OTHER=/srv/bbs/SF", "OTHER=/srv/bbs/SF"},
      {"PATH=/srv/bbs/bin:/srv/z", "PATH=C:\\BIN;Z:\\"},
      {"NOEQUALS", "NOEQUALS"},
  };
  for (const Case& c : cases) EXPECT_EQ(DosEnvironmentEntry(c.entry, map, "/"), c.dos) << c.entry;
}

}  // namespace
}  // namespace platform
