/*
 * Turns MSL source text into a flat list of tokens in a single left-to-right pass. Each round of
 * the main loop either skips a newline, blank, comment or preprocessor line, or appends one
 * identifier, number or punctuator. The index and the line counter advance together, so each token
 * carries the line it starts on. A malformed numeric suffix or a quote character ends the pass by
 * throwing through fail.
 */
#include "metal/MSLLexer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace mslhost {

std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0, n = s.size();
  int line = 1;
  // The first match wins, so an operator must come before its own prefixes: with << ahead of <<=,
  // the text <<= would split into << and =.
  static const char* kPuncts[] = {"<<=", ">>=", "::", "++", "--", "&&", "||", "==", "!=", "<=", ">=", "+=", "-=",
                                  "*=",  "/=",  "%=", "&=", "|=", "^=", "<<", ">>", "->"};
  while (i < n) {
    char c = s[i];
    // Tested before isspace, which also accepts a newline and would skip it uncounted.
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      i += 2;
      while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) {
        if (s[i] == '\n') ++line;
        ++i;
      }
      i += 2;
      continue;
    }
    if (c == '#') {  // preprocessor lines: #include, #pragma; continuation lines too
      // Stops on the newline without consuming it, so that the main loop counts it.
      while (i < n && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {
          ++line;
          i += 2;
          continue;
        }
        ++i;
      }
      continue;
    }
    Token t{Tok::Punct, "", line};
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      t.kind = Tok::Ident;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i;
      bool isFloat = false;
      if (c == '0' && j + 1 < n && (s[j + 1] == 'x' || s[j + 1] == 'X')) {
        j += 2;
        while (j < n && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
        // The digit loop has already taken any f, so 0x1F gives 31 and not a float suffix.
        t.ivalue = std::strtoull(s.substr(i + 2, j - i - 2).c_str(), nullptr, 16);
      } else {
        while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        if (j < n && s[j] == '.') {
          isFloat = true;
          ++j;
          while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
        if (j < n && (s[j] == 'e' || s[j] == 'E')) {
          isFloat = true;
          ++j;
          if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
          while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
        std::string num = s.substr(i, j - i);
        if (isFloat)
          t.fvalue = std::strtod(num.c_str(), nullptr);
        else
          t.ivalue = std::strtoull(num.c_str(), nullptr, 10);
      }
      while (j < n && std::isalpha(static_cast<unsigned char>(s[j]))) {
        char sx = static_cast<char>(std::tolower(static_cast<unsigned char>(s[j])));
        if (sx == 'f' || sx == 'h') {
          // An integer spelling becomes a float here: 2h has ivalue 2, then fvalue 2.0 and kind
          // Float.
          if (!isFloat) {
            isFloat = true;
            t.fvalue = static_cast<double>(t.ivalue);
          }
          t.suffix = sx;
        } else if (sx == 'u') {
          t.suffix = 'u';
        } else if (sx != 'l') {
          fail("line " + std::to_string(line) + ": bad numeric suffix");
        }
        ++j;
      }
      t.kind = isFloat ? Tok::Float : Tok::Int;
      t.text = s.substr(i, j - i);
      i = j;
    } else {
      bool matched = false;
      for (const char* p : kPuncts) {
        size_t len = std::strlen(p);
        // compare shortens the range at the end of the source, so a longer operator simply fails
        // to match there.
        if (s.compare(i, len, p) == 0) {
          t.text = p;
          i += len;
          matched = true;
          break;
        }
      }
      if (!matched) {
        if (c == '"' || c == '\'') fail("line " + std::to_string(line) + ": string literals are not supported");
        t.text = std::string(1, c);
        ++i;
      }
    }
    out.push_back(std::move(t));
  }
  out.push_back(Token{Tok::End, "", line});
  return out;
}

}  // namespace mslhost
