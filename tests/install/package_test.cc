// The Debian package that cpack makes of this build: its control fields, its
// files and its copyright file; lintian's verdict when lintian is there; and,
// as root with a usable dpkg, installed for real, with `man listara` showing
// the page, and removed again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/install/install_support.h"

namespace {

using install_testing::FindProgram;
using install_testing::Ran;
using install_testing::ReadWhole;
using install_testing::RunToEnd;
using install_testing::TempDir;

// "zip, lrzsz, libc6 (>= 2.34)" -> {zip, lrzsz, libc6}
std::set<std::string> PackageNames(const std::string& depends) {
  std::set<std::string> names;
  std::stringstream list(depends);
  std::string item;
  while (std::getline(list, item, ',')) {
    std::size_t start = item.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    names.insert(item.substr(start, item.find_first_of(" (", start) - start));
  }
  return names;
}

class DebianPackage : public ::testing::Test {
 protected:
  // Builds the package into out; deb is its path.
  void Build() {
    Ran ran = RunToEnd({{LISTARA_CPACK_COMMAND, "-G", "DEB", "--config", LISTARA_BIN_DIR "/CPackConfig.cmake", "-B",
                         out.path()},
                        {"PATH=/usr/bin:/bin"}});
    ASSERT_EQ(ran.code, 0) << ran.output;
    for (const auto& entry : std::filesystem::directory_iterator(out.path()))
      if (deb.empty() && entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << ran.output << "\nno .deb in " << out.path();
  }
  // A control field of the package; empty when dpkg-deb cannot read it.
  std::string Field(const std::string& name) const {
    Ran ran = RunToEnd({{dpkg_deb, "--field", deb, name}, {"PATH=/usr/bin:/bin"}});
    std::string value = ran.output;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return ran.code == 0 ? value : "";
  }

  std::string dpkg_deb = FindProgram("dpkg-deb");
  TempDir out;
  std::string deb;
};

TEST_F(DebianPackage, DeclaresItsDependenciesAndHoldsTheInstalledFiles) {
  if (dpkg_deb.empty()) GTEST_SKIP() << "dpkg-deb is needed to build and read the package";
  ASSERT_NO_FATAL_FAILURE(Build());

  EXPECT_EQ(Field("Package"), "listara");
  EXPECT_EQ(Field("Version"), LISTARA_VERSION);
  EXPECT_EQ(Field("Section"), "comm");
  EXPECT_FALSE(Field("Maintainer").empty());
  EXPECT_NE(Field("Description").find("door"), std::string::npos);
  std::set<std::string> depends = PackageNames(Field("Depends"));
  for (const char* needed : {"zip", "lrzsz", "libncursesw6", "libtermkey1", "libtelnet2", "libc6", "libstdc++6"})
    EXPECT_TRUE(depends.count(needed)) << needed << " is not among the dependencies";

  // The files: the installed ones, under /usr, executables as such.
  Ran contents = RunToEnd({{dpkg_deb, "--contents", deb}, {"PATH=/usr/bin:/bin"}});
  ASSERT_EQ(contents.code, 0) << contents.output;
  std::set<std::string> files, executables;
  std::stringstream lines(contents.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == 'd') continue;
    std::string path = line.substr(line.rfind(' ') + 1);
    files.insert(path);
    if (line.compare(0, 10, "-rwxr-xr-x") == 0) executables.insert(path);
    EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
  }
  const std::set<std::string> expected_executables = {
      "./usr/bin/listara", "./usr/bin/listara-call", "./usr/bin/holdfile", "./usr/bin/makedemobbs",
      "./usr/bin/listara-node", "./usr/libexec/listara/PKZIP.EXE", "./usr/libexec/listara/DSZ.EXE"};
  std::set<std::string> expected = expected_executables;
  for (const char* other :
       {"./usr/share/man/man1/listara.1.gz", "./usr/share/man/man1/listara-call.1.gz",
        "./usr/share/man/man1/holdfile.1.gz", "./usr/share/man/man1/makedemobbs.1.gz",
        "./usr/share/man/man1/listara-node.1.gz",
        "./usr/share/doc/listara/README.md", "./usr/share/doc/listara/docs/GUIDE.md",
        "./usr/share/doc/listara/copyright", "./usr/share/doc/listara/changelog.gz",
        "./usr/lib/systemd/system/listara-telnet.socket", "./usr/lib/systemd/system/listara-telnet@.service",
        "./usr/lib/systemd/system/listara-watch.service", "./usr/lib/systemd/system/listara-dosbox@.service",
        "./usr/lib/sysusers.d/listara.conf", "./usr/lib/tmpfiles.d/listara.conf", "./etc/listara/call.conf",
        "./usr/share/listara/dos/LISTARA.BAT", "./usr/share/listara/dos/ONESEC.COM"})
    expected.insert(other);
  EXPECT_EQ(files, expected) << contents.output;
  EXPECT_EQ(executables, expected_executables) << contents.output;

  // The pool's service runs the packaged listara-call on the packaged settings.
  Ran service = RunToEnd({{"/bin/sh", "-c",
                           "'" + dpkg_deb + "' --fsys-tarfile '" + deb +
                               "' | tar -xO ./usr/lib/systemd/system/listara-telnet@.service"},
                          {"PATH=/usr/bin:/bin"}});
  EXPECT_NE(service.output.find("\nExecStart=/usr/bin/listara-call --config /etc/listara/call.conf\n"),
            std::string::npos)
      << service.output;

  // The settings are a conffile, and postinst makes the user and the node
  // directories with systemd's tools.
  TempDir control;
  Ran extracted = RunToEnd({{dpkg_deb, "--control", deb, control.path()}, {"PATH=/usr/bin:/bin"}});
  ASSERT_EQ(extracted.code, 0) << extracted.output;
  EXPECT_EQ(ReadWhole(control.Join("conffiles")), "/etc/listara/call.conf\n");
  std::string postinst = ReadWhole(control.Join("postinst"));
  EXPECT_NE(postinst.find("systemd-sysusers ${DPKG_ROOT:+--root=\"$DPKG_ROOT\"} listara.conf"), std::string::npos)
      << postinst;
  EXPECT_NE(postinst.find("systemd-tmpfiles ${DPKG_ROOT:+--root=\"$DPKG_ROOT\"} --create listara.conf"),
            std::string::npos)
      << postinst;
  Ran syntax = RunToEnd({{"/bin/sh", "-n", control.Join("postinst")}, {"PATH=/usr/bin:/bin"}});
  EXPECT_EQ(syntax.code, 0) << syntax.output;
}

// The text of a field of a Debian control-style file: the rest of its first
// line, then each continuation line without its leading blank (" ." is an
// empty line; a line of blanks only ends the paragraph, as in any Debian
// control file). Empty when no line starts with `name` and a colon.
std::string FieldText(const std::string& file, const std::string& name) {
  std::stringstream lines(file);
  std::string line, text;
  bool in_field = false;
  while (std::getline(lines, line)) {
    if (in_field) {
      if (line.find_first_not_of(' ') == std::string::npos || line[0] != ' ') break;
      text += (line == " ." ? "" : line.substr(1)) + "\n";
    } else if (line.rfind(name + ":", 0) == 0) {
      in_field = true;
      std::size_t start = line.find_first_not_of(' ', name.size() + 1);
      if (start != std::string::npos) text = line.substr(start) + "\n";
    }
  }
  return text;
}

// /usr/share/doc/listara/copyright in Debian's machine-readable format, its
// one licence the whole of LICENSE.
TEST_F(DebianPackage, HoldsTheLicenceAsItsCopyrightFile) {
  if (dpkg_deb.empty()) GTEST_SKIP() << "dpkg-deb is needed to build and read the package";
  ASSERT_NO_FATAL_FAILURE(Build());
  TempDir root;
  Ran unpacked = RunToEnd({{dpkg_deb, "--extract", deb, root.path()}, {"PATH=/usr/bin:/bin"}});
  ASSERT_EQ(unpacked.code, 0) << unpacked.output;
  std::string copyright = ReadWhole(root.path() + "/usr/share/doc/listara/copyright");

  EXPECT_EQ(FieldText(copyright, "Format"), "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n");
  EXPECT_EQ(FieldText(copyright, "Files"), "*\n");
  EXPECT_EQ(FieldText(copyright, "Copyright"), "2026 The Listara developers\n");
  std::string licence = ReadWhole(LISTARA_SOURCE_DIR "/LICENSE");
  ASSERT_NE(licence.find("Permission is hereby granted"), std::string::npos);
  EXPECT_EQ(FieldText(copyright, "License"), "Expat\n" + licence) << copyright;
}

// lintian, where it is installed, finds nothing that Debian counts as an
// error in the package.
TEST_F(DebianPackage, LintianFindsNoError) {
  std::string lintian = FindProgram("lintian");
  if (lintian.empty() || dpkg_deb.empty()) GTEST_SKIP() << "lintian and dpkg-deb are needed";
  ASSERT_NO_FATAL_FAILURE(Build());
  Ran ran = RunToEnd({{lintian, "--fail-on", "error", deb}, {"PATH=/usr/bin:/bin", "HOME=" + out.path()}}, 120000);
  EXPECT_EQ(ran.code, 0) << ran.output;
  EXPECT_EQ(ran.output.find("E: "), std::string::npos) << ran.output;
}

// Only as root, with dpkg and every dependency already there, and no
// listara installed that this test would replace.
TEST_F(DebianPackage, InstallsAndManShowsThePage) {
  std::string dpkg = FindProgram("dpkg");
  std::string dpkg_query = FindProgram("dpkg-query");
  std::string man = FindProgram("man");
  if (::geteuid() != 0) GTEST_SKIP() << "installing the package needs root";
  if (dpkg.empty() || dpkg_query.empty() || dpkg_deb.empty() || man.empty())
    GTEST_SKIP() << "dpkg, dpkg-deb and man are needed";
  auto installed = [&](const std::string& package) {
    Ran ran = RunToEnd({{dpkg_query, "-W", "-f=${Status}", package}, {"PATH=/usr/bin:/bin"}});
    return ran.code == 0 && ran.output.find("install ok installed") != std::string::npos;
  };
  // dpkg takes one installer at a time; so do these tests of two builds.
  int lock = ::open("/tmp/listara-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lock};
  if (installed("listara")) GTEST_SKIP() << "a listara package is installed already; not replacing it";
  // The package makes the pool's directories under /srv/bbs: never on a
  // machine that has a BBS there.
  if (std::filesystem::exists("/srv/bbs")) GTEST_SKIP() << "/srv/bbs exists; not putting a pool into it";
  bool had_bbs_user = RunToEnd({{"/usr/bin/getent", "passwd", "bbs"}, {"PATH=/usr/bin:/bin"}}).code == 0;

  ASSERT_NO_FATAL_FAILURE(Build());
  Ran depends = RunToEnd({{dpkg_deb, "--field", deb, "Depends"}, {"PATH=/usr/bin:/bin"}});
  for (const std::string& package : PackageNames(depends.output))
    if (!installed(package) && !installed(package + ":amd64"))
      GTEST_SKIP() << "dependency " << package << " is not installed (apt would fetch it)";

  std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND=noninteractive"};
  Ran install = RunToEnd({{dpkg, "--install", deb}, env});
  // Purged, and what its postinst made taken away again: the system user
  // and the pool's directories stay when a package goes, but this machine
  // had neither before the test.
  struct Remove {
    std::string dpkg;
    std::vector<std::string> env;
    bool had_bbs_user;
    ~Remove() {
      RunToEnd({{dpkg, "--purge", "listara"}, env});
      std::filesystem::remove_all("/srv/bbs");
      std::error_code ignored;
      std::filesystem::remove("/srv", ignored);  // only when empty
      if (!had_bbs_user) {
        RunToEnd({{"/usr/sbin/userdel", "bbs"}, env});
        RunToEnd({{"/usr/sbin/groupdel", "bbs"}, env});
      }
    }
  } remove{dpkg, env, had_bbs_user};
  ASSERT_EQ(install.code, 0) << install.output;
  EXPECT_TRUE(installed("listara"));

  // The user that answers the calls, its pool's directories, the settings.
  Ran user = RunToEnd({{"/usr/bin/getent", "passwd", "bbs"}, {"PATH=/usr/bin:/bin"}});
  EXPECT_EQ(user.code, 0) << install.output;
  for (int node = 1; node <= 4; ++node) {
    struct stat st;
    std::string dir = "/srv/bbs/NODE" + std::to_string(node);
    EXPECT_EQ(::stat(dir.c_str(), &st), 0) << dir;
  }
  Ran conffiles = RunToEnd({{dpkg_query, "-W", "-f=${Conffiles}", "listara"}, {"PATH=/usr/bin:/bin"}});
  EXPECT_NE(conffiles.output.find(" /etc/listara/call.conf "), std::string::npos) << conffiles.output;
  EXPECT_EQ(ReadWhole("/etc/listara/call.conf"), ReadWhole(LISTARA_SOURCE_DIR "/call/call.conf"));

  // The pool's units are there for systemd, and not enabled.
  for (const char* unit :
       {"listara-telnet.socket", "listara-telnet@.service", "listara-watch.service", "listara-dosbox@.service"})
    EXPECT_TRUE(std::filesystem::exists(std::string("/usr/lib/systemd/system/") + unit)) << unit;
  EXPECT_FALSE(std::filesystem::exists("/etc/systemd/system/sockets.target.wants/listara-telnet.socket"));
  if (std::string analyze = FindProgram("systemd-analyze"); !analyze.empty()) {
    Ran verified = RunToEnd({{analyze, "verify", "--man=no", "/usr/lib/systemd/system/listara-telnet.socket",
                              "/usr/lib/systemd/system/listara-telnet@.service",
                              "/usr/lib/systemd/system/listara-watch.service",
                              "/usr/lib/systemd/system/listara-dosbox@.service"},
                             {"PATH=/usr/bin:/bin"}});
    EXPECT_EQ(verified.code, 0) << verified.output;
  }

  Ran version = RunToEnd({{"/usr/bin/listara", "--version"}, {"PATH=/usr/bin:/bin"}});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.output.rfind("listara " LISTARA_VERSION "\n", 0), 0u) << version.output;
  if (!std::filesystem::exists("/usr/share/man/man1/listara.1.gz"))
    GTEST_SKIP() << "dpkg left out the manual pages (a path-exclude in /etc/dpkg/dpkg.cfg.d?)";
  Ran page = RunToEnd({{man, "listara"}, {"PATH=/usr/bin:/bin", "MANPAGER=cat", "PAGER=cat", "MANWIDTH=80", "LANG=C"}});
  EXPECT_EQ(page.code, 0) << page.output;
  std::string text;  // the page with its line breaks and indents as single blanks
  for (char c : page.output) {
    bool blank = c == ' ' || c == '\n';
    if (!blank || (!text.empty() && text.back() != ' ')) text += blank ? ' ' : c;
  }
  EXPECT_NE(text.find("listara - download list of available files"), std::string::npos) << page.output;
  EXPECT_NE(text.find("The only Linux options are --help and --version, each given alone"), std::string::npos)
      << page.output;
  Ran where = RunToEnd({{man, "-w", "holdfile"}, {"PATH=/usr/bin:/bin"}});
  EXPECT_EQ(where.output, "/usr/share/man/man1/holdfile.1.gz\n");
}

}  // namespace
