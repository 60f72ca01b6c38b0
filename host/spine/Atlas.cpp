/*
 * Parses the text of a texture atlas into pages and the regions on them, then asks the texture
 * loader for a texture per page. Both constructors hand their text to load, which goes line by
 * line and keeps the current page and region as its state. A region stays open until the next
 * region name, a blank line or the end of the text; finishRegion then works out its texture
 * coordinates from the page size. A bad line discards everything read and leaves only the error
 * text. The atlas owns its pages and regions, and the loader must outlive it because the
 * destructor unloads through it.
 */
#include "spine/Atlas.h"

#include <cstring>

namespace spine {

SPINE_RTTI_IMPL(AtlasPage, SpineObject)
SPINE_RTTI_IMPL(AtlasRegion, SpineObject)
SPINE_RTTI_IMPL(TextureLoader, SpineObject)
SPINE_RTTI_IMPL(Atlas, SpineObject)

namespace {

// A stretch of text from b up to, but not including, e. It points into the buffer being parsed and
// has no NUL at its end, so it holds only while that buffer lives.
struct Range {
  const char* b;
  const char* e;
  bool empty() const { return b == e; }
  // Lengths are compared before bytes, so "size" does not match "sizes", and case counts.
  bool equals(const char* s) const {
    size_t n = std::strlen(s);
    return static_cast<size_t>(e - b) == n && std::memcmp(b, s, n) == 0;
  }
};

// Newline is left out because load has already cut the text there. The carriage return is in, so
// lines ending in CR LF read like those ending in LF.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

Range trim(Range r) {
  while (r.b < r.e && isSpace(*r.b)) ++r.b;
  while (r.e > r.b && isSpace(r.e[-1])) --r.e;
  return r;
}

// Splits "a, b, c" into at most max trimmed values; false when there are more.
bool splitValues(Range r, Range* out, int max, int* count) {
  *count = 0;
  const char* p = r.b;
  while (true) {
    const char* comma = p;
    while (comma < r.e && *comma != ',') ++comma;
    // Stops before out is written past its end: with max 4, a fifth value ends up here. An empty
    // range still gives one empty value, and "1," gives "1" and an empty one.
    if (*count == max) return false;
    out[(*count)++] = trim(Range{p, comma});
    if (comma == r.e) break;
    p = comma + 1;
  }
  return true;
}

// Accepts an optional sign and then digits only; an empty range or a lone sign fails. The limit is
// tested after each digit, so v cannot overflow however long the number is. Both signs share the
// limit 2147483647, so -2147483648 is refused. On failure out is left as it was.
bool parseInt(Range r, int* out) {
  const char* p = r.b;
  bool negative = false;
  if (p < r.e && (*p == '-' || *p == '+')) negative = *p++ == '-';
  if (p == r.e) return false;
  long long v = 0;
  for (; p < r.e; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > 0x7fffffffLL) return false;
  }
  *out = static_cast<int>(negative ? -v : v);
  return true;
}

template <typename E>
bool parseEnum(Range r, const char* const* names, int count, E* out) {
  for (int i = 0; i < count; ++i) {
    if (r.equals(names[i])) {
      *out = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

// The order must follow the Format enum, because parseEnum turns the index of a name into the
// value: "RGB565" is at index 3, which is Format_RGB565. The same goes for kFilters and
// TextureFilter. load passes the table lengths, 7 and 8, as plain numbers, so a new name means
// changing those too.
const char* const kFormats[] = {"Alpha", "Intensity", "LuminanceAlpha", "RGB565", "RGBA4444", "RGB888", "RGBA8888"};
const char* const kFilters[] = {"Unknown", "Nearest", "Linear", "MipMap", "MipMapNearestNearest",
                                "MipMapLinearNearest", "MipMapNearestLinear", "MipMapLinearLinear"};

}  // namespace

Atlas::Atlas(const String& path, TextureLoader* textureLoader, bool createTexture)
    : _textureLoader(textureLoader), _createTexture(createTexture) {
  int length = 0;
  char* data = SpineExtension::readFile(path.buffer(), &length);
  if (data == nullptr) {
    _error = "Unable to read atlas file: ";
    _error.append(path);
    return;
  }
  // The folder of the atlas file, without its trailing separator.
  const char* chars = path.buffer();
  const char* slash = nullptr;
  for (const char* p = chars; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') slash = p;
  }
  String dir;
  if (slash != nullptr) {
    // For "art/ui.atlas" the last slash is at index 3, so three characters are copied and dir
    // becomes "art". A path without a slash leaves dir unset, and load is given "" instead.
    size_t n = static_cast<size_t>(slash - chars);
    char* d = SpineExtension::alloc<char>(n + 1, __FILE__, __LINE__);
    std::memcpy(d, chars, n);
    d[n] = '\0';
    dir.own(d);
  }
  load(data, data + length, dir.buffer() != nullptr ? dir.buffer() : "");
  // The text can be freed here because load copies the names it keeps through toString.
  SpineExtension::free(data, __FILE__, __LINE__);
}

Atlas::Atlas(const char* data, int length, const char* dir, TextureLoader* textureLoader, bool createTexture)
    : _textureLoader(textureLoader), _createTexture(createTexture) {
  if (data == nullptr || length < 0) {
    _error = "Atlas data is missing";
    return;
  }
  load(data, data + length, dir != nullptr ? dir : "");
}

Atlas::~Atlas() { clear(); }

// Serves both the destructor and a failed load, and leaves both lists empty. Pages without a
// renderer object, such as those of an atlas made with createTexture false, are deleted without an
// unload.
void Atlas::clear() {
  for (size_t i = 0; i < _pages.size(); ++i) {
    AtlasPage* page = _pages[i];
    // Unloading comes before the delete because the texture is read from the page.
    if (_textureLoader != nullptr && page->getRendererObject() != nullptr) _textureLoader->unload(page->getRendererObject());
    delete page;
  }
  _pages.clear();
  for (size_t i = 0; i < _regions.size(); ++i) delete _regions[i];
  _regions.clear();
}

// A v of 0.25 becomes 0.75, and a second call turns it back. Attachments take their own copy of
// these values when they are made, so a flip after that does not reach them.
void Atlas::flipV() {
  for (size_t i = 0; i < _regions.size(); ++i) {
    AtlasRegion* r = _regions[i];
    r->v = 1 - r->v;
    r->v2 = 1 - r->v2;
  }
}

// Compares names one by one, so the cost grows with the number of regions. The atlas still owns
// the result, which dies with it.
AtlasRegion* Atlas::findRegion(const String& name) {
  for (size_t i = 0; i < _regions.size(); ++i) {
    if (_regions[i]->name == name) return _regions[i];
  }
  return nullptr;
}

namespace {

// Copies the range into a new buffer with room for the closing NUL that a Range lacks.
String toString(Range r) {
  size_t n = static_cast<size_t>(r.e - r.b);
  if (n == 0) return String();
  char* d = SpineExtension::alloc<char>(n + 1, __FILE__, __LINE__);
  std::memcpy(d, r.b, n);
  d[n] = '\0';
  return String(d, true);
}

// The region's texture coordinates and defaults once all its lines are read.
bool finishRegion(AtlasRegion* region, bool hasOrig) {
  AtlasPage* page = region->page;
  // The divisions below need a size above zero. This is where a page with no size line, or with
  // "size: 0, 0", is refused, once it has a region.
  if (page->width <= 0 || page->height <= 0) return false;
  if (!hasOrig) {
    region->originalWidth = region->width;
    region->originalHeight = region->height;
  }
  float pw = static_cast<float>(page->width);
  float ph = static_cast<float>(page->height);
  region->u = static_cast<float>(region->x) / pw;
  region->v = static_cast<float>(region->y) / ph;
  // A rotated region lies on its side in the page, so its height runs along u. On a 256 x 128
  // page, a rotated region at 64, 32 with size 32 x 16 takes up 16 x 32 pixels, giving u2 = 80 /
  // 256 = 0.3125 and v2 = 64 / 128 = 0.5.
  int w = region->rotate ? region->height : region->width;
  int h = region->rotate ? region->width : region->height;
  region->u2 = static_cast<float>(region->x + w) / pw;
  region->v2 = static_cast<float>(region->y + h) / ph;
  return true;
}

}  // namespace

// The meaning of a line depends on the state: with no page open it is an image name, without a
// colon it is a region name, and otherwise it is a key for the open region or, before the first
// region, for the page. Page keys must therefore come before the page's regions. Indentation means
// nothing, as lines are trimmed, and a repeated key overwrites the earlier value. dir must not be
// null.
void Atlas::load(const char* begin, const char* end, const char* dir) {
  AtlasPage* page = nullptr;
  AtlasRegion* region = nullptr;
  bool regionHasOrig = false;
  int lineNumber = 0;
  const char* p = begin;
  // A byte-order mark some editors write ahead of the text is no part of it.
  if (end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
      static_cast<unsigned char>(p[2]) == 0xBF) {
    p += 3;
  }
  // Deletes the pages and regions, so page and region dangle afterwards and callers must return at
  // once.
  auto fail = [&](const char* what) {
    char number[16];
    int n = lineNumber, k = 0;
    char rev[16];
    do {
      rev[k++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0 && k < 15);
    for (int i = 0; i < k; ++i) number[i] = rev[k - 1 - i];
    number[k] = '\0';
    clear();
    _error = "Invalid atlas line ";
    _error.append(number);
    _error.append(": ");
    _error.append(what);
  };
  // Runs before the next region is made, at a blank line and at the end, because only then are all
  // the region's keys known. It does nothing when no region is open.
  auto closeRegion = [&]() -> bool {
    if (region == nullptr) return true;
    bool ok = finishRegion(region, regionHasOrig);
    region = nullptr;
    return ok;
  };
  while (p < end) {
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
    ++lineNumber;
    Range line = trim(Range{p, lineEnd});
    p = lineEnd < end ? lineEnd + 1 : end;
    // Names end up as NUL-terminated strings, so a NUL inside one would cut it short.
    if (std::memchr(line.b, '\0', static_cast<size_t>(line.e - line.b)) != nullptr) return fail("NUL character");
    if (line.empty()) {
      if (!closeRegion()) return fail("region on a page without size");
      page = nullptr;
      continue;
    }
    const char* colon = static_cast<const char*>(std::memchr(line.b, ':', static_cast<size_t>(line.e - line.b)));
    // Tested before the colon, so an image name may contain one.
    if (page == nullptr) {
      // A page starts with its image name.
      page = new AtlasPage(toString(line));
      // Added to the list at once, so that clear frees it if a later line fails. Regions are
      // handled the same way.
      _pages.add(page);
      String texturePath;
      if (dir[0] != '\0') {
        texturePath = dir;
        texturePath.append("/");
      }
      texturePath.append(page->name);
      page->texturePath = texturePath;
      continue;
    }
    if (colon == nullptr) {
      if (!closeRegion()) return fail("region on a page without size");
      region = new AtlasRegion();
      _regions.add(region);
      region->page = page;
      region->name = toString(line);
      region->index = -1;
      regionHasOrig = false;
      continue;
    }
    Range key = trim(Range{line.b, colon});
    Range values[4];
    int count = 0;
    if (!splitValues(trim(Range{colon + 1, line.e}), values, 4, &count)) return fail("too many values");
    int ints[4] = {0, 0, 0, 0};
    // Wants exactly n values, each a whole number: "xy: 2" and "xy: 2, 2, 2" both fail
    // needInts(2).
    auto needInts = [&](int n) -> bool {
      if (count != n) return false;
      for (int i = 0; i < n; ++i) {
        if (!parseInt(values[i], &ints[i])) return false;
      }
      return true;
    };
    if (region == nullptr) {
      if (key.equals("size")) {
        if (!needInts(2) || ints[0] < 0 || ints[1] < 0) return fail("bad page size");
        page->width = ints[0];
        page->height = ints[1];
      } else if (key.equals("format")) {
        if (count != 1 || !parseEnum(values[0], kFormats, 7, &page->format)) return fail("bad format");
      } else if (key.equals("filter")) {
        if (count != 2 || !parseEnum(values[0], kFilters, 8, &page->minFilter) ||
            !parseEnum(values[1], kFilters, 8, &page->magFilter)) {
          return fail("bad filter");
        }
      } else if (key.equals("repeat")) {
        if (count != 1) return fail("bad repeat");
        // Both directions are reset first, so "x" repeats along u alone and "none" needs no branch
        // of its own.
        page->uWrap = TextureWrap_ClampToEdge;
        page->vWrap = TextureWrap_ClampToEdge;
        if (values[0].equals("x")) {
          page->uWrap = TextureWrap_Repeat;
        } else if (values[0].equals("y")) {
          page->vWrap = TextureWrap_Repeat;
        } else if (values[0].equals("xy")) {
          page->uWrap = page->vWrap = TextureWrap_Repeat;
        } else if (!values[0].equals("none")) {
          return fail("bad repeat");
        }
      } else if (key.equals("pma")) {
        if (count != 1 || !(values[0].equals("true") || values[0].equals("false"))) return fail("bad pma");
        page->pma = values[0].equals("true");
      } else {
        return fail("unknown page key");
      }
      continue;
    }
    if (key.equals("rotate")) {
      if (count != 1) return fail("bad rotate");
      if (values[0].equals("true")) {
        region->degrees = 90;
      } else if (values[0].equals("false")) {
        region->degrees = 0;
      } else if (!parseInt(values[0], &region->degrees) || (region->degrees != 0 && region->degrees != 90)) {
        return fail("bad rotate");
      }
      // Keeps the flag and the angle in step. "true" and "90" mean the same, and angles other than
      // 0 and 90 were refused above.
      region->rotate = region->degrees == 90;
    } else if (key.equals("xy")) {
      if (!needInts(2) || ints[0] < 0 || ints[1] < 0) return fail("bad xy");
      region->x = ints[0];
      region->y = ints[1];
    } else if (key.equals("size")) {
      if (!needInts(2) || ints[0] < 0 || ints[1] < 0) return fail("bad size");
      region->width = ints[0];
      region->height = ints[1];
    } else if (key.equals("split") || key.equals("pad")) {
      if (!needInts(4)) return fail("bad split or pad");
      if (key.equals("pad") && region->splits.size() == 0) return fail("pad without split");
      Vector<int>& target = key.equals("split") ? region->splits : region->pads;
      // A repeated key replaces the four numbers instead of adding four more.
      target.clear();
      for (int i = 0; i < 4; ++i) target.add(ints[i]);
    } else if (key.equals("orig")) {
      if (!needInts(2) || ints[0] < 0 || ints[1] < 0) return fail("bad orig");
      region->originalWidth = ints[0];
      region->originalHeight = ints[1];
      // Stops finishRegion from putting the packed size in place of these values, even when they
      // are zero.
      regionHasOrig = true;
    } else if (key.equals("offset")) {
      if (!needInts(2)) return fail("bad offset");
      region->offsetX = static_cast<float>(ints[0]);
      region->offsetY = static_cast<float>(ints[1]);
    } else if (key.equals("index")) {
      if (!needInts(1)) return fail("bad index");
      region->index = ints[0];
    } else {
      return fail("unknown region key");
    }
  }
  // The last region is closed here when the text does not end with a blank line.
  if (!closeRegion()) return fail("region on a page without size");
  // Textures only for a whole, good atlas, so a failed read leaves nothing loaded.
  for (size_t i = 0; i < _pages.size(); ++i) {
    if (_createTexture && _textureLoader != nullptr) _textureLoader->load(*_pages[i], _pages[i]->texturePath);
  }
}

}  // namespace spine
