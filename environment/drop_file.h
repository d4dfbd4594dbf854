// The drop-file loader: the last start-up step before the session. Chooses
// the drop file (the newest of the host's four, or /DAT), reads its 32
// lines into DoorInfo, reports lines that are not what they should be, and
// in the local test mode first writes a made-up one.
#pragma once

namespace environment {

// Start-up step: fills Door() and DropFileName(), or ends the program.
void LoadDropFile();

}  // namespace environment
