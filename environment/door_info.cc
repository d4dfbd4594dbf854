/*
 * Function-local statics give each record one instance, built on first use.
 */
#include "environment/door_info.h"

namespace environment {

DoorInfo& Door() {
  static DoorInfo info;
  return info;
}

ShortText& DropFileName() {
  static ShortText name("SFDOORS.DAT");
  return name;
}

}  // namespace environment
