#pragma once
// The font-registration side of CoreFoundation, CoreGraphics and CoreText: data objects, data providers,
// graphics fonts read with FreeType (their names come from the font's own name table), process-wide
// registration (the font becomes a fontconfig application font, found by UIFont under its full name and
// drawn by the text layer) and the errors registration reports.
#include <cstddef>
#include <cstdint>

namespace coregraphics {

// Every object here is reference counted: created with one count, CFRetain adds one, CFRelease gives one
// up and frees the object with the last.
struct CFObject;
typedef const CFObject* CFTypeRef;
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);

typedef long CFIndex;
typedef uint32_t CFStringEncoding;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

struct CFData;
typedef const CFData* CFDataRef;
// A copy of length bytes (null for a negative length).
CFDataRef CFDataCreate(const void* allocator, const uint8_t* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
const uint8_t* CFDataGetBytePtr(CFDataRef data);

struct CFString;
typedef const CFString* CFStringRef;
CFStringRef CFStringCreateWithUTF8(const char* utf8);
// The text in the encoding asked for; only UTF-8 is kept, other encodings give null.
const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);

struct CFError;
typedef CFError* CFErrorRef;
CFIndex CFErrorGetCode(CFErrorRef error);
// "The operation couldn’t be completed. (<domain> error <code> - <reason>)", a new string.
CFStringRef CFErrorCopyDescription(CFErrorRef error);

struct CGDataProvider;
typedef CGDataProvider* CGDataProviderRef;
// Keeps a reference on the data; null for null data.
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);

struct CGFont;
typedef CGFont* CGFontRef;
// Null when the provider's bytes are not a font FreeType can read.
CGFontRef CGFontCreateWithDataProvider(CGDataProviderRef provider);
// The font's full name (name table entry 4, else family and style), a new string; null without a font.
CFStringRef CGFontCopyFullName(CGFontRef font);
CFStringRef CGFontCopyPostScriptName(CGFontRef font);

// CoreText's font-manager error codes.
enum : CFIndex {
  kCTFontManagerErrorInvalidFontData = 104,
  kCTFontManagerErrorAlreadyRegistered = 105,
};
// Registers the font for the process. False, with a new error in *error when error is not null, for a null
// font (kCTFontManagerErrorInvalidFontData), a font whose PostScript or full name is already registered
// (kCTFontManagerErrorAlreadyRegistered) or bytes fontconfig refuses. Fonts are never unregistered.
bool CTFontManagerRegisterGraphicsFont(CGFontRef font, CFErrorRef* error);

// CFRelease of each kind (null is ignored).
void CFRelease(CFDataRef object);
void CFRelease(CFStringRef object);
void CFRelease(CFErrorRef object);
void CFRelease(CGDataProviderRef object);
void CFRelease(CGFontRef object);

}  // namespace coregraphics
