#pragma once
// qn::RenderTexture: a texture cameras render into. It asks the root for an off-screen render window of its
// size and samples that window's first colour attachment; it can read pixels back.
//
// `RenderTexture` (an off-screen window through the root, read-back).
#include <cstdint>
#include <string>
#include <vector>

#include "core/assets/TextureBase.h"

namespace qn {

namespace scene {
class RenderWindow;
}

struct IRenderTextureCreateInfo {
  boost::optional<std::string> name;
  uint32_t width{0};
  uint32_t height{0};
  boost::optional<gfx::RenderPassInfo> passInfo;
  boost::optional<uint32_t> externalResLow;
  boost::optional<uint32_t> externalResHigh;
  boost::optional<gfx::TextureFlags> externalFlag;
};

class RenderTexture final : public TextureBase {
 public:
  RenderTexture() = default;
  ~RenderTexture() override = default;

  bool _destroy() override;  // NOLINT(readability-identifier-naming)
  void onLoaded() override { initWindow(); }
  using Asset::initDefault;
  void initDefault(const boost::optional<std::string>& uuid) override;
  bool validate() const override;
  gfx::Texture* getGFXTexture() const override;

  void initialize(const IRenderTextureCreateInfo& info);
  void reset(const IRenderTextureCreateInfo& info) { initialize(info); }
  void initWindow();
  void initWindow(const IRenderTextureCreateInfo& info);
  // Each side: 0 becomes 1, above 2048 becomes 2048.
  void resize(uint32_t width, uint32_t height);
  // The bytes of a region of the colour attachment in its own format; error 7606 and nothing when there is
  // no attachment, the region lies outside it or the format has no fixed pixel size.
  std::vector<uint8_t> readPixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;

  scene::RenderWindow* getWindow() const { return _window; }

 private:
  gfx::RenderPassInfo defaultPassInfo() const;

  scene::RenderWindow* _window{nullptr};  // owned by the root
};

}  // namespace qn
