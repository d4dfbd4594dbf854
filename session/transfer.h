// After a list is built: the offer to compress it with PKZIP and, for a
// remote caller, the protocol menu and the transfer with DSZ.
#pragma once

namespace session {

void SendList();

}  // namespace session
