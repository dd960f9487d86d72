// Code page 437, the PC's character set, and Unicode.
#pragma once

#include <optional>

namespace wb::cp437 {

// The glyph the PC shows for a code: 0 as a blank, 1..31 and 127 as their
// symbols (smiley, hearts, arrows, house), 128..255 the accented letters,
// box drawing and mathematical signs.
char32_t toUnicode(unsigned char code);

// The code for a character typed on a Unicode keyboard, for the upper half
// only: control codes and ASCII are never produced from a symbol.
std::optional<unsigned char> fromUnicode(char32_t ch);

}  // namespace wb::cp437
