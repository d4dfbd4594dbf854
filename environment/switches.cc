#include "environment/switches.h"

#include "environment/text_utils.h"
#include "runtime/command_tail.h"

namespace environment {
namespace {

ShortText& WorkingLine() {
  static ShortText line;
  return line;
}

bool IsSwitchEnd(char c) { return c == ' ' || c == '-' || c == '/'; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

const ShortText& CmdLine() { return WorkingLine(); }
void SetCmdLine(const ShortText& line) { WorkingLine() = line; }

void BuildCmdLine() { WorkingLine() = runtime::CommandTail(); }

std::size_t FindSwitch(const ShortText& name, bool want_value) {
  const ShortText& line = WorkingLine();
  ShortText copy = line;
  for (std::size_t i = 0; i < copy.Length(); ++i)
    if (copy[i] == '-') copy[i] = '/';
  copy = UpperText(copy);
  ShortText wanted = UpperText(name);
  if (wanted.Empty()) return 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = copy.Pos(wanted.View(), start + 1);
    if (p == 0) return 0;
    std::size_t last = p + wanted.Length() - 1;
    if (last == copy.Length()) return p;
    char next = copy.At(last + 1);
    if (want_value ? (next == ':' || next == '=') : IsSwitchEnd(next)) return p;
    start = p;
  }
}

bool IsSwitch(const ShortText& name) { return FindSwitch(name, false) != 0; }

ShortText SwitchValueAt(std::size_t position) {
  const ShortText& line = WorkingLine();
  ShortText value;
  if (position < 1 || position > line.Length() || IsSwitchEnd(line.At(position))) return value;
  bool quoted = false;
  for (std::size_t i = position; i <= line.Length(); ++i) {
    char c = line.At(i);
    if (IsQuote(c))
      quoted = !quoted;
    else
      value.Append(c);
    if (!quoted && i < line.Length() && IsSwitchEnd(line.At(i + 1))) break;
  }
  return value;
}

ShortText SwitchText(const ShortText& name) {
  std::size_t p = FindSwitch(name, true);
  if (p == 0) return {};
  return SwitchValueAt(p + name.Length() + 1);
}

std::int32_t SwitchNumber(const ShortText& name) {
  std::size_t p = FindSwitch(name, true);
  if (p == 0) return 0;
  ShortText value = TrimChar('B', ' ', SwitchValueAt(p + name.Length() + 1));
  return ReadNumber(value).value;
}

}  // namespace environment
