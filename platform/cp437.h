// Code page 437, the PC's character set, and Unicode: how each of the 256
// glyphs is shown in a UTF-8 terminal, and which byte a typed character is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character that shows this byte's glyph (0 shows as a blank).
char32_t Cp437ToUnicode(std::uint8_t byte);
// The glyph's UTF-8 bytes appended to out.
void AppendUtf8(char32_t c, std::string& out);
// The byte whose glyph is this character; nullopt for characters the code
// page does not have.
std::optional<std::uint8_t> UnicodeToCp437(char32_t c);

// Lines for the sysop (the journal, the node check) are UTF-8 on one line,
// with no control characters or colour codes in them.
// DOS text: each run of control characters is one blank between two
// pieces of text and nothing at either end; ANSI sequences are dropped.
std::string DosTextLine(std::string_view dos);
// Host bytes (paths, the host's words): kept when they are UTF-8; control
// bytes and anything else are written as \xNN.
std::string HostTextLine(std::string_view host);

}  // namespace platform
