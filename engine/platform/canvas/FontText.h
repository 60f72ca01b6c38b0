#pragma once
// The two font texts scripts hand the canvas: a CSS-like font ("bold 12px Arial") and a font source
// ("url('fonts/a.ttf')"). Both are read in one pass over the text with no recursion, so a text of any
// length from a script costs time in proportion to its length and no stack.
#include <string>

namespace qn {
namespace canvas {

struct FontMatch {
  bool matched{false};  // a size in px followed by a family was found
  bool bold{false};     // "bold" came right before the size (blanks between)
  std::string size;     // digits with an optional fraction, without "px"
  std::string family;   // a word of letters, digits, '_' and '-', or a double-quoted name ending the text
};

// The first place in `font` where (bold)?\s*(\d+(\.\d+)?)px\s+([\w-]+|"[\w -]+"$) matches, as an
// ECMAScript search would find it.
FontMatch matchFont(const std::string& font);

// The path of the first url('path') in `source` (blanks allowed around the quotes and the path, which
// is given without them and holds no line break); empty when there is none.
std::string fontSourcePath(const std::string& source);

}  // namespace canvas
}  // namespace qn
