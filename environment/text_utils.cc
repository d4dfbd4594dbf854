/*
 * Fits text into fixed-width fields, converts case, trims characters and turns numbers into text
 * and back. Each function works on its arguments alone and returns a new value. Widths are 8-bit,
 * so a field never exceeds 255 characters.
 */
#include "environment/text_utils.h"

#include <algorithm>
#include <string>

namespace environment {

ShortText LeftJustify(const ShortText& text, std::uint8_t width, char fill) {
  ShortText result(width, fill);
  std::size_t n = std::min<std::size_t>(text.Length(), width);
  for (std::size_t i = 0; i < n; ++i) result[i] = text[i];
  return result;
}

ShortText RightJustify(const ShortText& text, std::uint8_t width, char fill) {
  if (text.Length() > width) return text.Left(width);
  ShortText result(width, fill);
  std::size_t offset = width - text.Length();
  for (std::size_t i = 0; i < text.Length(); ++i) result[offset + i] = text[i];
  return result;
}

ShortText CentreText(const ShortText& text, std::uint8_t width, char fill) {
  std::size_t length = text.Length();
  // Copy counts from 1: for 12345 in width 3 it starts at (5 - 3) / 2 + 1 = 2 and gives 234. An
  // odd surplus loses its extra character on the right.
  if (length > width) return text.Copy((length - width) / 2 + 1, width);
  ShortText result(width, fill);
  std::size_t offset = (width - length) / 2;
  for (std::size_t i = 0; i < length; ++i) result[offset + i] = text[i];
  return result;
}

ShortText UpperText(const ShortText& text) {
  ShortText result = text;
  for (std::size_t i = 0; i < result.Length(); ++i)
    if (result[i] >= 'a' && result[i] <= 'z') result[i] = static_cast<char>(result[i] - 'a' + 'A');
  return result;
}

ShortText TrimChar(char mode, char ch, const ShortText& text) {
  if (mode >= 'a' && mode <= 'z') mode = static_cast<char>(mode - 'a' + 'A');
  std::string_view v = text.View();
  switch (mode) {
    case 'L':
      while (!v.empty() && v.front() == ch) v.remove_prefix(1);
      return ShortText(v);
    case 'R':
      while (!v.empty() && v.back() == ch) v.remove_suffix(1);
      return ShortText(v);
    case 'B':
      // Text made up wholly of ch is already empty after the left trim, which the right trim
      // accepts.
      return TrimChar('R', ch, TrimChar('L', ch, text));
    case 'A': {
      ShortText result;
      for (char c : v)
        if (c != ch) result.Append(c);
      return result;
    }
    default:
      return text;
  }
}

ShortText NumText(std::int32_t n) { return ShortText(std::to_string(n)); }

NumberRead ReadNumber(const ShortText& text) {
  std::string_view v = text.View();
  std::size_t i = 0;
  while (i < v.size() && v[i] == ' ') ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  bool hex = i < v.size() && v[i] == '$';
  if (hex) ++i;
  // A lone sign or '$', like empty or blank text, is no number.
  if (i >= v.size()) return {};
  std::uint64_t magnitude = 0;
  for (; i < v.size(); ++i) {
    char c = v[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return {};
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Tested after each digit, so magnitude cannot overflow its 64 bits however long the text. The
    // decimal limit ignores the sign, hence -2147483648 is refused.
    if (hex ? magnitude > 0xFFFFFFFFull : magnitude >= 0x80000000ull) return {};
  }
  // A hexadecimal number may use all 32 bits; its top bit makes it negative.
  auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
  // Negating as unsigned avoids signed overflow: -$80000000 stays INT32_MIN, and -$10 gives -16.
  if (negative) value = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
  return {value, true};
}

}  // namespace environment
