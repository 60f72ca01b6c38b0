// The GLSL 4 binding rewrite: every " uniform " and " buffer " declaration gets the set and binding that
// the program's shader description gives its name. Textual, declaration by declaration: a declaration runs
// from after the last ';' or '}' before the keyword to the first '{' or ';' after it.
#include <cctype>
#include <string>
#include <string_view>

#include "renderer/pipeline/custom/NativeProgramLibrary.h"

namespace qn {
namespace render {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

template <typename List>
bool findIn(const List& list, std::string_view name, uint32_t& set, uint32_t& binding) {
  for (const auto& entry : list) {
    if (entry.name == name) {
      set = entry.set;
      binding = entry.binding;
      return true;
    }
  }
  return false;
}

void lookUp(const gfx::ShaderInfo& info, std::string_view name, uint32_t& set, uint32_t& binding) {
  set = 0;
  binding = 0;
  findIn(info.blocks, name, set, binding) || findIn(info.buffers, name, set, binding) ||
      findIn(info.samplerTextures, name, set, binding) || findIn(info.samplers, name, set, binding) ||
      findIn(info.textures, name, set, binding) || findIn(info.images, name, set, binding) ||
      findIn(info.subpassInputs, name, set, binding);
}

// The declared name between head (first character of the declaration) and end (its '{' or ';'): the last
// word, without array brackets ("tex[4]" and "tex [4]" name "tex").
std::string_view declaredName(std::string_view text, size_t head, size_t end) {
  size_t w = end;
  while (w > head && isSpace(text[w - 1])) --w;
  while (w > head && text[w - 1] == ']') {
    size_t open = text.rfind('[', w - 1);
    if (open == std::string_view::npos || open < head) break;
    w = open;
    while (w > head && isSpace(text[w - 1])) --w;
  }
  size_t start = w;
  while (start > head && !isSpace(text[start - 1])) --start;
  return text.substr(start, w - start);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The qualifiers of an old "layout(...)" other than set and binding, each trimmed, in their order.
std::string keptQualifiers(std::string_view inside) {
  std::string kept;
  size_t pos = 0;
  while (pos <= inside.size()) {
    size_t comma = inside.find(',', pos);
    if (comma == std::string_view::npos) comma = inside.size();
    const std::string_view item = trim(inside.substr(pos, comma - pos));
    const std::string_view key = trim(item.substr(0, item.find('=')));
    if (!item.empty() && key != "set" && key != "binding") {
      kept += ", ";
      kept.append(item.data(), item.size());
    }
    pos = comma + 1;
  }
  return kept;
}

void rewriteKeyword(const gfx::ShaderInfo& info, std::string& source, std::string_view keyword) {
  size_t searchFrom = 0;
  for (;;) {
    const size_t p = source.find(keyword, searchFrom);
    if (p == std::string::npos) return;
    const size_t s = source.find_last_of(";}", p);
    const size_t head = s == std::string::npos ? 0 : s + 1;
    const size_t e = source.find_first_of("{;", p);
    if (e == std::string::npos) return;  // an unfinished declaration: nothing more to rewrite

    uint32_t set = 0;
    uint32_t binding = 0;
    lookUp(info, declaredName(source, head, e), set, binding);

    // The old qualifier only counts inside this declaration and before the keyword.
    size_t layoutPos = source.rfind("layout", p);
    size_t layoutEnd = std::string::npos;
    if (layoutPos != std::string::npos && layoutPos >= head) {
      const size_t open = source.find('(', layoutPos);
      layoutEnd = source.find(')', layoutPos);
      if (open == std::string::npos || layoutEnd == std::string::npos || layoutEnd > p || open > layoutEnd) {
        layoutPos = std::string::npos;
      }
    } else {
      layoutPos = std::string::npos;
    }

    std::string qualifier = "layout(set = " + std::to_string(set) + ", binding = " + std::to_string(binding);
    size_t changeAt = p;
    size_t erased = 0;
    if (layoutPos != std::string::npos) {
      const size_t open = source.find('(', layoutPos);
      qualifier += keptQualifiers(std::string_view(source).substr(open + 1, layoutEnd - open - 1));
      changeAt = layoutPos;
      erased = layoutEnd + 1 - layoutPos;
    }
    qualifier += ")";
    source.replace(changeAt, erased, qualifier);
    searchFrom = e + qualifier.size() - erased;
  }
}

}  // namespace

void rewriteSourceBindings(const gfx::ShaderInfo& shaderInfo, std::string& source) {
  rewriteKeyword(shaderInfo, source, " uniform ");
  rewriteKeyword(shaderInfo, source, " buffer ");
}

}  // namespace render
}  // namespace qn
