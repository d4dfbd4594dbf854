// listara-call --watch: the nodes of a pool in front of a BBS in a DOS
// emulator, between calls. A BBS may ask for the door when no caller is
// connected (the sysop's own logon at the emulator's screen, or a request
// that comes just as a call ends); its batch file would then wait for a
// reply that no call gives. The watcher answers such a request "hung up"
// at once: it looks at each node's directory (inotify, and again every
// second while a node it has a request for is in use), and a request in a
// node whose lock nobody holds has no caller. A node in use is left to the
// call that holds it, which answers its own BBS; the watcher takes no lock,
// so that it never keeps a caller from a node. So is a BBS whose call died
// while the door ran (the door's mark left without a reply): once the node
// is free, it is answered "hung up".
//
// It runs beside the emulators (listara-watch.service), as the user that
// answers the calls; SIGHUP reads the settings again, SIGTERM ends it.
#pragma once

#include <string>

namespace call {

// The exit status: 0 when it was told to end, 1 when the settings will not
// do (or are not those of MODE=emulator).
int WatchPool(const std::string& config, const std::string& program_dir);

}  // namespace call
