/*
 * Turns listing text into raw bytes in one pass, line by line. A line loses its comment and outer
 * blanks, then its offset is checked against the origin plus the bytes gathered so far, and only
 * then are its byte tokens appended. The first fault ends the pass with a message and no bytes, so
 * a caller need test only the error.
 */
#include "tools/dos/byte_listing.h"

#include <cstdio>

namespace doslisting {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

}  // namespace

Listing BytesFromListing(std::string_view listing, unsigned origin) {
  Listing out;
  // Counts blank and comment lines too, so that the number in an error matches the listing as an
  // editor shows it.
  int number = 0;
  while (!listing.empty()) {
    ++number;
    std::size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (std::size_t comment = line.find(';'); comment != std::string_view::npos) line = line.substr(0, comment);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;

    auto fail = [&](const std::string& why) {
      out.error = "line " + std::to_string(number) + ": " + why;
      out.bytes.clear();
      return out;
    };
    unsigned offset = 0;
    bool offset_ok = line.size() >= 5 && line[4] == ':';
    for (std::size_t i = 0; offset_ok && i < 4; ++i) {
      int digit = HexDigit(line[i]);
      offset_ok = digit >= 0;
      // A bad digit is -1 and spoils the sum, but offset_ok is then false and the sum is never
      // used.
      offset = offset * 16 + static_cast<unsigned>(digit);
    }
    if (!offset_ok) return fail("no offset (four hex digits and a colon) at the start");
    // With origin 100h and two bytes gathered, the next line must say 0102.
    unsigned expected = origin + static_cast<unsigned>(out.bytes.size());
    if (offset != expected) return fail("the offset " + Hex4(offset) + " should be " + Hex4(expected));
    line.remove_prefix(5);
    std::size_t before = out.bytes.size();
    while (!line.empty()) {
      while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
      std::size_t size = 0;
      while (size < line.size() && !IsBlank(line[size])) ++size;
      std::string_view token = line.substr(0, size);
      line.remove_prefix(size);
      if (token.empty()) break;
      // Testing the size first keeps token[1] in range.
      if (token.size() != 2 || HexDigit(token[0]) < 0 || HexDigit(token[1]) < 0)
        return fail("\"" + std::string(token) + "\" is not a byte in two hex digits");
      out.bytes += static_cast<char>(HexDigit(token[0]) * 16 + HexDigit(token[1]));
    }
    if (out.bytes.size() == before) return fail("no bytes after the offset");
  }
  if (out.bytes.empty()) out.error = "the listing holds no bytes";
  return out;
}

}  // namespace doslisting
