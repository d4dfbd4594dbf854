/*
 * Checks the listing parser both ways: one sound listing must give exact bytes, and each of a
 * table of faulty ones an exact message and no bytes.
 */
#include "tools/dos/byte_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using doslisting::BytesFromListing;

TEST(ByteListing, GivesTheBytesOfEachLineInOrder) {
  // Mixes CR LF with bare LF, an indented line and a last line without a newline.
  doslisting::Listing listing = BytesFromListing(
      "; a comment line\n"
      "\n"
      "0100: B4 4C     ; mov ah,4Ch\r\n"
      "  0102: cd 21   ; int 21h; lower case is hex too\n"
      "0104: C3");
  EXPECT_EQ(listing.error, "");
  EXPECT_EQ(listing.bytes, std::string("\xB4\x4C\xCD\x21\xC3"));
}

struct BadListing {
  const char* name;
  const char* text;
  const char* error;
};

class ByteListingFaults : public ::testing::TestWithParam<BadListing> {};

INSTANTIATE_TEST_SUITE_P(
    ByteListing, ByteListingFaults,
    ::testing::Values(
        BadListing{"AByteLeftOut", "0100: B4 4C\n0103: CD 21\n", "line 2: the offset 0103 should be 0102"},
        BadListing{"NotHex", "0100: B4 4G\n", "line 1: \"4G\" is not a byte in two hex digits"},
        BadListing{"ThreeDigits", "0100: B40\n", "line 1: \"B40\" is not a byte in two hex digits"},
        BadListing{"NoOffset", "B4 4C\n", "line 1: no offset (four hex digits and a colon) at the start"},
        BadListing{"NoBytes", "; only\n0100:   ; a comment\n", "line 2: no bytes after the offset"},
        BadListing{"Empty", "; nothing here\n", "the listing holds no bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ByteListingFaults, NameTheLine) {
  doslisting::Listing listing = BytesFromListing(GetParam().text);
  EXPECT_EQ(listing.error, GetParam().error);
  // AByteLeftOut fails with two bytes already read, so it shows they are dropped.
  EXPECT_EQ(listing.bytes, "");
}

}  // namespace
