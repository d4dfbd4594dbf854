// A DOS program's bytes from the commented listing they are kept as in the
// source tree, so that a reader sees each instruction beside its bytes and
// the build needs no assembler. A listing line is
//     0105: 26 8B 1E 6C 04    ; mov bx,[es:046Ch]
// the offset the bytes load at, then the bytes in hex; after ';' anything.
// Lines that are blank or only a comment are skipped. The offsets are
// checked, so that a byte left out or added cannot move a jump's target
// without the build saying so.
#pragma once

#include <string>
#include <string_view>

namespace doslisting {

struct Listing {
  std::string bytes;
  std::string error;  // "line 7: ..."; empty when the listing is sound
};

// A .COM program loads at offset 100h of its segment.
Listing BytesFromListing(std::string_view listing, unsigned origin = 0x100);

}  // namespace doslisting
