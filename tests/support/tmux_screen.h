// Test support for the tests that run the door in a real terminal: tmux
// in an 80x25 window, the screen read back with capture-pane -e and its
// cells parsed with their colours.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

// A word for the shell, in single quotes.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What a shell command prints.
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// One cell of a captured screen: its character (UTF-8) and colours.
struct Cell {
  std::string ch;
  int fg = -1, bg = -1;  // -1: the terminal's default
  bool bold = false;
  bool BrightYellow() const { return fg == 11 || (fg == 3 && bold); }
};

// Reads capture-pane -e output: SGR sequences set the colours of the
// characters after them.
inline std::vector<std::vector<Cell>> ParseCells(const std::string& captured) {
  std::vector<std::vector<Cell>> rows(1);
  Cell pen;
  for (std::size_t i = 0; i < captured.size();) {
    unsigned char c = static_cast<unsigned char>(captured[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < captured.size() && captured[i + 1] == '[') {
      std::size_t end = captured.find_first_of("ABCDEFGHJKSTfhlmsu", i + 2);
      if (end == std::string::npos) break;
      if (captured[end] == 'm') {
        std::vector<int> params;
        std::string digits;
        for (std::size_t j = i + 2; j <= end; ++j) {
          if (std::isdigit(static_cast<unsigned char>(captured[j]))) {
            digits += captured[j];
          } else {
            params.push_back(digits.empty() ? 0 : std::stoi(digits));
            digits.clear();
          }
        }
        for (std::size_t k = 0; k < params.size(); ++k) {
          int p = params[k];
          if (p == 0) pen = Cell{};
          else if (p == 1) pen.bold = true;
          else if (p == 22) pen.bold = false;
          else if (p >= 30 && p <= 37) pen.fg = p - 30;
          else if (p >= 90 && p <= 97) pen.fg = p - 90 + 8;
          else if (p == 39) pen.fg = -1;
          else if (p >= 40 && p <= 47) pen.bg = p - 40;
          else if (p >= 100 && p <= 107) pen.bg = p - 100 + 8;
          else if (p == 49) pen.bg = -1;
          else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            (p == 38 ? pen.fg : pen.bg) = params[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
    } else {
      std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      Cell cell = pen;
      cell.ch = captured.substr(i, len);
      rows.back().push_back(cell);
      i += len;
    }
  }
  return rows;
}

}  // namespace testing_support
