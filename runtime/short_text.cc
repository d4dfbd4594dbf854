/*
 * Does the longer work of a byte string with an inline buffer and a one-byte length. Checked
 * 1-based positions become 0-based offsets, and text that grows goes through Append or Assign,
 * which do the cutting. The plus operators build the left side first and then append, so an
 * overlong sum loses its tail.
 */
#include "runtime/short_text.h"

#include <algorithm>
#include <cstring>

namespace runtime {

ShortText::ShortText(std::size_t count, char fill) {
  length_ = static_cast<std::uint8_t>(std::min(count, kMaxLength));
  std::fill_n(chars_.begin(), length_, fill);
}



ShortText ShortText::Copy(std::size_t position, std::size_t count) const {
  // Position 0 is read as 1 without shortening count: Copy(0, 3) of ABCDEF gives ABC.
  if (position < 1) position = 1;
  if (position > length_) return {};
  // Copy(5, 10) of ABCDEF has 6 - 4 = 2 characters available and gives EF.
  std::size_t available = length_ - (position - 1);
  return ShortText(View().substr(position - 1, std::min(count, available)));
}

std::size_t ShortText::Pos(std::string_view needle, std::size_t from) const {
  if (needle.empty() || from < 1 || from > length_) return 0;
  std::size_t found = View().find(needle, from - 1);
  return found == std::string_view::npos ? 0 : found + 1;
}

void ShortText::Delete(std::size_t position, std::size_t count) {
  if (position < 1 || position > length_ || count == 0) return;
  std::size_t start = position - 1;
  // The cap keeps the size of the move from wrapping below zero: Delete(3, 99) on ADEF removes 2
  // and moves 0. The ranges may overlap, hence memmove.
  std::size_t removed = std::min(count, length_ - start);
  std::memmove(chars_.data() + start, chars_.data() + start + removed, length_ - start - removed);
  length_ = static_cast<std::uint8_t>(length_ - removed);
}

void ShortText::Insert(std::string_view text, std::size_t position) {
  if (position < 1) position = 1;
  if (position > length_) {
    Append(text);
    return;
  }
  // Built aside because text may view this object's own characters, which writing in place would
  // overwrite.
  std::string joined;
  joined.reserve(length_ + text.size());
  joined.append(View().substr(0, position - 1));
  joined.append(text);
  joined.append(View().substr(position - 1));
  Assign(joined);
}



void ShortText::Truncate(std::size_t length) {
  if (length < length_) length_ = static_cast<std::uint8_t>(length);
}

std::strong_ordering operator<=>(const ShortText& a, const ShortText& b) {
  std::size_t common = std::min(a.Length(), b.Length());
  int c = std::memcmp(a.begin(), b.begin(), common);  // memcmp compares as unsigned char
  if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  // With equal common bytes the length decides, so 94 sorts before 940315.
  return a.Length() <=> b.Length();
}

ShortText operator+(const ShortText& a, std::string_view b) {
  ShortText r = a;
  r.Append(b);
  return r;
}
ShortText operator+(const ShortText& a, const ShortText& b) { return a + b.View(); }
ShortText operator+(const ShortText& a, const char* b) { return a + std::string_view(b); }
ShortText operator+(const ShortText& a, const std::string& b) { return a + std::string_view(b); }
ShortText operator+(const ShortText& a, char b) {
  ShortText r = a;
  r.Append(b);
  return r;
}
ShortText operator+(std::string_view a, const ShortText& b) { return ShortText(a) + b.View(); }
ShortText operator+(const char* a, const ShortText& b) { return ShortText(a) + b.View(); }
ShortText operator+(const std::string& a, const ShortText& b) { return ShortText(a) + b.View(); }

}  // namespace runtime
