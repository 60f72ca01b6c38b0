/*
 * Turns raw font bytes into a font the process can draw with. The bytes travel from a data object
 * through a provider to a font object, each holding a count on the same data, and FreeType opens
 * them briefly to read the names. Registration then writes the bytes to a file of their own in a
 * temporary directory, hands that file to fontconfig and tells the text layer to look again. One
 * lock serialises the FreeType work and another guards the records of registered names. Failures
 * come back as null or as an error object the caller releases.
 */
#include "coregraphics/CoreText.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "coregraphics/FontCatalogue.h"

namespace coregraphics {

// The virtual destructor lets CFRelease delete any kind through this base, so each derived
// destructor can give up what it holds. The count is mutable because most references are pointers
// to const.
struct CFObject {
  virtual ~CFObject() = default;
  mutable std::atomic<int> refs{1};
};

CFTypeRef CFRetain(CFTypeRef object) {
  if (object != nullptr) object->refs.fetch_add(1);
  return object;
}

// fetch_sub returns the count before the decrement, so 1 means this call gave up the last
// reference. When several threads release together, exactly one of them sees 1 and deletes.
void CFRelease(CFTypeRef object) {
  if (object != nullptr && object->refs.fetch_sub(1) == 1) delete object;
}

struct CFData : CFObject {
  std::vector<uint8_t> bytes;
};

CFDataRef CFDataCreate(const void* /*allocator*/, const uint8_t* bytes, CFIndex length) {
  if (length < 0 || (length > 0 && bytes == nullptr)) return nullptr;
  auto* d = new CFData();
  d->bytes.assign(bytes, bytes + length);
  return d;
}
CFIndex CFDataGetLength(CFDataRef data) { return data != nullptr ? static_cast<CFIndex>(data->bytes.size()) : 0; }
const uint8_t* CFDataGetBytePtr(CFDataRef data) { return data != nullptr ? data->bytes.data() : nullptr; }

struct CFString : CFObject {
  std::string utf8;
};
CFStringRef CFStringCreateWithUTF8(const char* utf8) {
  auto* s = new CFString();
  s->utf8 = utf8 != nullptr ? utf8 : "";
  return s;
}
// The pointer is borrowed from the string object and is valid only while the caller still holds a
// reference to it.
const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding) {
  if (string == nullptr || encoding != kCFStringEncodingUTF8) return nullptr;
  return string->utf8.c_str();
}

struct CFError : CFObject {
  std::string domain;
  CFIndex code{0};
  std::string reason;
};
CFIndex CFErrorGetCode(CFErrorRef error) { return error != nullptr ? error->code : 0; }
CFStringRef CFErrorCopyDescription(CFErrorRef error) {
  if (error == nullptr) return nullptr;
  return CFStringCreateWithUTF8(("The operation couldn\u2019t be completed. (" + error->domain + " error " +
                                 std::to_string(error->code) + " - " + error->reason + ")")
                                    .c_str());
}

struct CGDataProvider : CFObject {
  CFDataRef data{nullptr};
  ~CGDataProvider() override { CFRelease(data); }
};
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
  if (data == nullptr) return nullptr;
  auto* p = new CGDataProvider();
  p->data = static_cast<CFDataRef>(CFRetain(data));
  return p;
}

namespace {

// Initialised once, on first use. A failed start is remembered as null and not tried again, so
// callers must test the result.
FT_Library freetype() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return library;
}
// FreeType needs calls that open or close faces on a shared library object to be serialised, so
// this is held around them.
std::mutex& freetypeMutex() {
  static std::mutex m;
  return m;
}

// A name-table entry as UTF-8: Windows entries are UTF-16 big-endian, Macintosh Roman ones are taken as
// ASCII (the names fonts use).
std::string nameText(const FT_SfntName& n) {
  std::string out;
  if (n.platform_id == TT_PLATFORM_MICROSOFT || n.platform_id == TT_PLATFORM_APPLE_UNICODE) {
    // Reads two bytes per unit; the i + 1 bound drops an odd byte at the end instead of reading
    // past the entry.
    for (FT_UInt i = 0; i + 1 < n.string_len; i += 2) {
      uint32_t c = (static_cast<uint32_t>(n.string[i]) << 8U) | n.string[i + 1];
      if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n.string_len) {
        const uint32_t lo = (static_cast<uint32_t>(n.string[i + 2]) << 8U) | n.string[i + 3];
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra step of i skips the low half, which has been used here.
        c = 0x10000 + ((c - 0xD800) << 10U) + (lo - 0xDC00);
        i += 2;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        // U+00E9, for example, becomes C3 A9: the top bits 3 go into the lead byte and the low six
        // bits, 0x29, into the next. The longer forms below split the value the same way.
        out += static_cast<char>(0xC0 | (c >> 6U));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12U));
        out += static_cast<char>(0x80 | ((c >> 6U) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18U));
        out += static_cast<char>(0x80 | ((c >> 12U) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6U) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  } else {
    out.assign(reinterpret_cast<const char*>(n.string), n.string_len);
  }
  return out;
}

// Returns the first readable Microsoft entry with this id, whatever its language. Otherwise the
// first non-empty entry of another platform is used, or an empty string when there is none.
std::string nameEntry(FT_Face face, FT_UShort id) {
  std::string fallback;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName n;
    if (FT_Get_Sfnt_Name(face, i, &n) != 0 || n.name_id != id) continue;
    std::string text = nameText(n);
    if (n.platform_id == TT_PLATFORM_MICROSOFT) return text;  // preferred, as the platform does
    if (fallback.empty()) fallback = text;
  }
  return fallback;
}

}  // namespace

// Keeps the raw bytes as well as the names, because registration later writes them out to a file.
struct CGFont : CFObject {
  CFDataRef data{nullptr};
  std::string fullName;
  std::string postScriptName;
  ~CGFont() override { CFRelease(data); }
};

CGFontRef CGFontCreateWithDataProvider(CGDataProviderRef provider) {
  if (provider == nullptr || provider->data == nullptr || provider->data->bytes.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(freetypeMutex());
  FT_Library library = freetype();
  if (library == nullptr) return nullptr;
  FT_Face face = nullptr;
  const auto& bytes = provider->data->bytes;
  // FreeType reads from this buffer without copying it, so the data must outlive the face; the
  // face is closed before returning. Index 0 picks the first face of a collection.
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) return nullptr;
  auto* font = new CGFont();
  font->data = static_cast<CFDataRef>(CFRetain(provider->data));
  font->fullName = nameEntry(face, TT_NAME_ID_FULL_NAME);
  if (font->fullName.empty() && face->family_name != nullptr) {
    font->fullName = face->family_name;
    // Family "Foo" with style "Bold" gives "Foo Bold", while style "Regular" leaves plain "Foo".
    if (face->style_name != nullptr && std::string(face->style_name) != "Regular") font->fullName += std::string(" ") + face->style_name;
  }
  // The returned string belongs to the face, so it is copied before FT_Done_Face.
  const char* ps = FT_Get_Postscript_Name(face);
  font->postScriptName = ps != nullptr ? ps : "";
  FT_Done_Face(face);
  return font;
}

CFStringRef CGFontCopyFullName(CGFontRef font) { return font != nullptr ? CFStringCreateWithUTF8(font->fullName.c_str()) : nullptr; }
CFStringRef CGFontCopyPostScriptName(CGFontRef font) {
  return font != nullptr ? CFStringCreateWithUTF8(font->postScriptName.c_str()) : nullptr;
}

namespace {

constexpr const char* kDomain = "com.apple.CoreText.CTFontManagerErrorDomain";

// Returns false in all cases so that callers can return its result directly. The new error carries
// one count, which passes to the caller.
bool fail(CFErrorRef* error, CFIndex code, const std::string& reason) {
  if (error != nullptr) {
    auto* e = new CFError();
    e->domain = kDomain;
    e->code = code;
    e->reason = reason;
    *error = e;
  }
  return false;
}

// The directory holding the registered fonts' bytes for fontconfig: made once, private to the process,
// removed at exit.
struct FontFiles {
  std::mutex mutex;
  std::string dir;
  std::set<std::string> names;  // full and PostScript names registered
  int next{0};
  // An empty dir means no directory was made. The error_code overload keeps a failed removal from
  // throwing during exit.
  ~FontFiles() {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
FontFiles& fontFiles() {
  static FontFiles files;
  return files;
}

}  // namespace

// Works in three steps: reserve the names and a path under the lock, write and add the file
// without it, then either announce the font or take the reservation back.
bool CTFontManagerRegisterGraphicsFont(CGFontRef font, CFErrorRef* error) {
  if (font == nullptr) return fail(error, kCTFontManagerErrorInvalidFontData, "Could not register the CGFont '(null)'");
  const std::string reason = "Could not register the CGFont '" + font->fullName + "'";
  FontFiles& files = fontFiles();
  std::string path;
  {
    // Only our own records under our lock: fontconfig and pango take locks of their own, which text
    // drawing on another thread takes before ours (listing the faces), so they are called after it.
    std::lock_guard<std::mutex> lock(files.mutex);
    // Empty names are left out of the test, so two fonts without names do not count as duplicates
    // of each other.
    if ((!font->postScriptName.empty() && files.names.count(font->postScriptName) != 0) ||
        (!font->fullName.empty() && files.names.count(font->fullName) != 0)) {
      return fail(error, kCTFontManagerErrorAlreadyRegistered, reason);
    }
    if (files.dir.empty()) {
      std::error_code ec;
      std::string pattern = (std::filesystem::temp_directory_path(ec) / "quarn-fonts-XXXXXX").string();
      // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy
      // of the pattern.
      std::vector<char> buf(pattern.begin(), pattern.end());
      buf.push_back('\0');
      if (ec || mkdtemp(buf.data()) == nullptr) return fail(error, kCTFontManagerErrorInvalidFontData, reason);
      files.dir = buf.data();
    }
    // The number is taken under the lock, so concurrent registrations get different paths. It is
    // not reused after a failure.
    path = files.dir + "/font" + std::to_string(files.next++) + ".ttf";
    // Held while the file is added, so a second registration of the same names is refused meanwhile.
    if (!font->postScriptName.empty()) files.names.insert(font->postScriptName);
    if (!font->fullName.empty()) files.names.insert(font->fullName);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  bool added = false;
  if (f != nullptr) {
    const auto& bytes = font->data->bytes;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts too. The file must be
    // closed before fontconfig reads it.
    const bool closed = std::fclose(f) == 0;
    FcInit();
    added = written && closed && FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()));
  }
  // Undoes the reservation, so a later attempt with the same names is not refused as a duplicate.
  if (!added) {
    std::remove(path.c_str());
    std::lock_guard<std::mutex> lock(files.mutex);
    if (!font->postScriptName.empty()) files.names.erase(font->postScriptName);
    if (!font->fullName.empty()) files.names.erase(font->fullName);
    return fail(error, kCTFontManagerErrorInvalidFontData, reason);
  }
  fontCatalogueChanged();
  return true;
}

// The cast selects the base overload, which does the counting; without it each of these would call
// itself for ever.
void CFRelease(CFDataRef object) { CFRelease(static_cast<CFTypeRef>(object)); }
void CFRelease(CFStringRef object) { CFRelease(static_cast<CFTypeRef>(object)); }
void CFRelease(CFErrorRef object) { CFRelease(static_cast<CFTypeRef>(object)); }
void CFRelease(CGDataProviderRef object) { CFRelease(static_cast<CFTypeRef>(object)); }
void CFRelease(CGFontRef object) { CFRelease(static_cast<CFTypeRef>(object)); }

}  // namespace coregraphics
