/*
 * Holds one command tail for the whole process and splits it into words on demand. SetCommandTail
 * replaces the stored text, and ParamCount and ParamStr split it afresh on each call, so they
 * follow the latest tail.
 */
#include "runtime/command_tail.h"

namespace runtime {
namespace {

ShortText& Tail() {
  // Built on first use, so it does not depend on the order in which static objects are
  // initialized.
  static ShortText tail;
  return tail;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<ShortText> Words() {
  std::vector<ShortText> words;
  std::string_view tail = Tail().View();
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsBlank(tail[i])) ++i;
    std::size_t start = i;
    while (i < tail.size() && !IsBlank(tail[i])) ++i;
    // Trailing blanks leave an empty run at the end, which must not count as a word.
    if (i > start) words.emplace_back(tail.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::string CommandTailFromArgs(const std::vector<std::string>& words) {
  std::string tail;
  for (const std::string& word : words) {
    tail += ' ';
    tail += word;
  }
  if (tail.size() > kMaxCommandTail) tail.resize(kMaxCommandTail);
  return tail;
}

void SetCommandTail(std::string_view tail) {
  Tail() = ShortText(tail.substr(0, std::min(tail.size(), kMaxCommandTail)));
}

ShortText CommandTail() { return Tail(); }

int ParamCount() { return static_cast<int>(Words().size()); }

ShortText ParamStr(int index) {
  std::vector<ShortText> words = Words();
  // Index 0 also gives the empty text, not a program name.
  if (index < 1 || index > static_cast<int>(words.size())) return {};
  return words[static_cast<std::size_t>(index - 1)];
}

}  // namespace runtime
