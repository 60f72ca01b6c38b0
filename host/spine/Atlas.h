#pragma once
// Texture atlases in the text format: pages (one texture each) and named regions on them.
#include "spine/SpineObject.h"
#include "spine/SpineString.h"
#include "spine/Vector.h"

namespace spine {

// Scripts may store any number in these fields: the fixed underlying type keeps every value defined.
enum Format : int {
  Format_Alpha = 0,
  Format_Intensity,
  Format_LuminanceAlpha,
  Format_RGB565,
  Format_RGBA4444,
  Format_RGB888,
  Format_RGBA8888
};

enum TextureFilter : int {
  TextureFilter_Unknown = 0,
  TextureFilter_Nearest,
  TextureFilter_Linear,
  TextureFilter_MipMap,
  TextureFilter_MipMapNearestNearest,
  TextureFilter_MipMapLinearNearest,
  TextureFilter_MipMapNearestLinear,
  TextureFilter_MipMapLinearLinear
};

enum TextureWrap : int { TextureWrap_MirroredRepeat = 0, TextureWrap_ClampToEdge, TextureWrap_Repeat };

class AtlasPage : public SpineObject, public HasRendererObject {
  SPINE_RTTI_DECL
 public:
  explicit AtlasPage(const String& inName) : name(inName) {}

  String name;
  String texturePath;
  Format format{Format_RGBA8888};
  TextureFilter minFilter{TextureFilter_Nearest};
  TextureFilter magFilter{TextureFilter_Nearest};
  TextureWrap uWrap{TextureWrap_ClampToEdge};
  TextureWrap vWrap{TextureWrap_ClampToEdge};
  int width{0};
  int height{0};
  bool pma{false};
};

class AtlasRegion : public SpineObject {
  SPINE_RTTI_DECL
 public:
  AtlasPage* page{nullptr};
  String name;
  int x{0}, y{0}, width{0}, height{0};
  float u{0}, v{0}, u2{0}, v2{0};
  float offsetX{0}, offsetY{0};
  int originalWidth{0}, originalHeight{0};
  int index{0};
  bool rotate{false};
  int degrees{0};
  Vector<int> splits;
  Vector<int> pads;
};

// Turns a page into a texture: load makes the page's renderer object, unload releases it.
class TextureLoader : public SpineObject {
  SPINE_RTTI_DECL
 public:
  virtual void load(AtlasPage& page, const String& path) = 0;
  virtual void unload(void* texture) = 0;
};

class Atlas : public SpineObject {
  SPINE_RTTI_DECL
 public:
  // Reads the file through the extension; the page textures sit in the atlas file's folder.
  Atlas(const String& path, TextureLoader* textureLoader, bool createTexture = true);
  // Reads length bytes of atlas text; page textures are found in dir.
  Atlas(const char* data, int length, const char* dir, TextureLoader* textureLoader, bool createTexture = true);
  ~Atlas() override;

  // Turns every region's v upside down (1 - v), for textures whose rows run upwards.
  void flipV();
  // The first region of that name, in atlas order, or null.
  AtlasRegion* findRegion(const String& name);
  Vector<AtlasPage*>& getPages() { return _pages; }
  Vector<AtlasRegion*>& getRegions() { return _regions; }
  // Empty after a good read; otherwise why the atlas holds no pages or regions.
  const String& getError() const { return _error; }

 private:
  void load(const char* begin, const char* end, const char* dir);
  void clear();

  Vector<AtlasPage*> _pages;
  Vector<AtlasRegion*> _regions;
  TextureLoader* _textureLoader;
  bool _createTexture;
  String _error;
};

}  // namespace spine
