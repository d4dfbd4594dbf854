// com_from_listing LISTING OUTPUT: writes the .COM program whose bytes the
// listing holds (tools/dos/byte_listing.h), or says which line is wrong.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/dos/byte_listing.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: com_from_listing LISTING OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  doslisting::Listing listing = doslisting::BytesFromListing(text.str());
  if (!listing.error.empty()) {
    std::cerr << argv[1] << ": " << listing.error << "\n";
    return 1;
  }
  // Written under another name and renamed, so that a failed build leaves
  // no half program for the next one to take as made.
  std::string part = std::string(argv[2]) + ".part";
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  out.write(listing.bytes.data(), static_cast<std::streamsize>(listing.bytes.size()));
  out.close();
  if (!out || std::rename(part.c_str(), argv[2]) != 0) {
    std::cerr << argv[2] << ": cannot be written\n";
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
