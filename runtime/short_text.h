// ShortText: the door's one string type. A length byte and up to 255
// characters of code page 437, stored inline. Every operation that would make
// a text longer than 255 characters cuts it at 255, as the original run time
// did; positions count from 1 where the Pascal-style helpers take them.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace runtime {

class ShortText {
 public:
  static constexpr std::size_t kMaxLength = 255;

  ShortText() : length_(0) {}
  // Copies move only the characters in use: texts are copied on every line
  // of a listing, and most are far shorter than 255.
  ShortText(const ShortText& other) : length_(other.length_) { CopyChars(other); }
  ShortText& operator=(const ShortText& other) {
    if (this != &other) {
      length_ = other.length_;
      CopyChars(other);
    }
    return *this;
  }
  // Implicit on purpose: literals and std::string values flow into the
  // design's operations the way Pascal strings did. Longer input is cut.
  ShortText(const char* text) : ShortText(std::string_view(text)) {}
  ShortText(std::string_view text) { Assign(text); }
  ShortText(const std::string& text) : ShortText(std::string_view(text)) {}
  ShortText(std::size_t count, char fill);

  std::size_t Length() const { return length_; }
  std::size_t size() const { return length_; }
  bool Empty() const { return length_ == 0; }
  bool empty() const { return length_ == 0; }

  // 1-based access; position 0 or past the end gives NUL.
  char At(std::size_t position) const {
    return position >= 1 && position <= length_ ? chars_[position - 1] : '\0';
  }
  // 0-based access for loops; unchecked like std::string's operator[].
  char operator[](std::size_t index) const { return chars_[index]; }
  char& operator[](std::size_t index) { return chars_[index]; }
  char First() const { return At(1); }
  char Last() const { return At(length_); }

  std::string_view View() const { return {chars_.data(), length_}; }
  std::string Str() const { return std::string(View()); }
  operator std::string_view() const { return View(); }
  const char* begin() const { return chars_.data(); }
  const char* end() const { return chars_.data() + length_; }

  // Pascal Copy: Count characters from Position (1-based); out-of-range
  // parts are simply not there.
  ShortText Copy(std::size_t position, std::size_t count) const;
  // Pascal Pos: 1-based position of Needle, 0 when absent (also for "").
  std::size_t Pos(std::string_view needle, std::size_t from = 1) const;
  // Pascal Delete: removes Count characters from Position.
  void Delete(std::size_t position, std::size_t count);
  // Pascal Insert: puts Text before Position; the result is cut at 255.
  void Insert(std::string_view text, std::size_t position);

  // Inline: these run for every line of every listing.
  void Append(std::string_view text) {
    std::size_t taken = text.size() < kMaxLength - length_ ? text.size() : kMaxLength - length_;
    if (taken == 0) return;
    std::memcpy(chars_.data() + length_, text.data(), taken);
    length_ = static_cast<std::uint8_t>(length_ + taken);
  }
  void Append(char c) {
    if (length_ < kMaxLength) chars_[length_++] = c;
  }
  void Clear() { length_ = 0; }
  // Shortens only; a longer request keeps the text as it is.
  void Truncate(std::size_t length);
  // The first Width characters (or all of them).
  ShortText Left(std::size_t width) const { return Copy(1, width); }

  ShortText& operator+=(std::string_view text) {
    Append(text);
    return *this;
  }
  ShortText& operator+=(const ShortText& text) {
    Append(text.View());
    return *this;
  }
  ShortText& operator+=(const char* text) {
    Append(std::string_view(text));
    return *this;
  }
  ShortText& operator+=(char c) {
    Append(c);
    return *this;
  }

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.View() == b.View(); }
  friend bool operator==(const ShortText& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const ShortText& a, const char* b) { return a.View() == std::string_view(b); }
  friend bool operator==(const ShortText& a, const std::string& b) { return a.View() == b; }
  // Byte-wise, unsigned, shorter prefix first: the run time's string order.
  friend std::strong_ordering operator<=>(const ShortText& a, const ShortText& b);

 private:
  void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(text.size() < kMaxLength ? text.size() : kMaxLength);
    if (length_ > 0) std::memcpy(chars_.data(), text.data(), length_);
  }
  void CopyChars(const ShortText& other) {
    if (length_ > 0) std::memcpy(chars_.data(), other.chars_.data(), length_);
  }

  std::uint8_t length_;
  // Only the first length_ characters are ever read.
  std::array<char, kMaxLength> chars_;
};

ShortText operator+(const ShortText& a, std::string_view b);
ShortText operator+(const ShortText& a, const ShortText& b);
ShortText operator+(const ShortText& a, const char* b);
ShortText operator+(const ShortText& a, const std::string& b);
ShortText operator+(const std::string& a, const ShortText& b);
ShortText operator+(const ShortText& a, char b);
ShortText operator+(std::string_view a, const ShortText& b);
ShortText operator+(const char* a, const ShortText& b);

}  // namespace runtime
