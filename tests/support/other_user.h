// For the tests that need a user without root's rights (a directory it may
// not write in, a file it may not read): run as root, they run the program
// as nobody instead. That user has to reach the program, and a checkout in
// root's home (mode 0700) keeps it from the build: the program is copied,
// once a test process, into a directory of the system's temporary
// directory that everybody may enter.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace testing_support {

struct OtherUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// nobody, when the tests run as root and the system knows that user.
std::optional<OtherUser> UnprivilegedUser();

// A copy of the program (or of a directory of programs) that the other
// user can run, under the same name; the program itself when the tests do
// not run as root.
std::string ReachableCopy(const std::string& program);

// In a child that is about to exec: drops every group and takes the user's
// ids. False when the system refused.
bool BecomeUser(const OtherUser& user);

}  // namespace testing_support
