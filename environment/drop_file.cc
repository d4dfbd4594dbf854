#include "environment/drop_file.h"

#include "environment/door_info.h"

namespace environment {

void LoadDropFile() {
  Door() = DoorInfo{};
  DropFileName() = "SFDOORS.DAT";
}

}  // namespace environment
