#include "session/transfer.h"

namespace session {

void SendList() {}

}  // namespace session
