#pragma once
// Internal to the MSL compiler: the tokens of a source, and the error every stage of the compiler reports
// unsupported or invalid source with (caught by compileEntryPoint, never leaves the compiler).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace mslhost {

struct CompileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& what) { throw CompileError(what); }

// ---- tokens

enum class Tok : uint8_t { Ident, Int, Float, Punct, End };

struct Token {
  Tok kind;
  std::string text;
  int line;
  // Numeric literals.
  double fvalue{0};
  uint64_t ivalue{0};
  char suffix{0};  // 'u' unsigned, 'h' half, 'f' float
};

// The tokens of an MSL source, comments and preprocessor lines left out, ended by a Tok::End token.
std::vector<Token> tokenize(const std::string& s);

}  // namespace mslhost
