#pragma once
// What a skeleton drawn on one-colour atlas pages shows in a saved frame, worked out from the runtime's own
// skeleton posed as the bundle poses it: the slots it draws in draw order, each tinted as the renderer tints
// its vertices (skeleton x slot x attachment colour, bytes truncated, not premultiplied) and blended by its
// slot's mode. A pixel holds the clear colour with any of these layers drawn over it in order (one sample per
// pixel: a layer covers a pixel or not), so the colours it may have are known without the geometry.
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "SceneBundleRun.h"
#include "spine/spine.h"

namespace qn {
namespace test {

struct SkeletonLayer {
  spine::BlendMode blend;
  float tint[4];  // 0..1, from the vertex bytes
};

inline std::vector<SkeletonLayer> drawnLayers(spine::Skeleton& skeleton) {
  std::vector<SkeletonLayer> out;
  const spine::Color& sk = skeleton.getColor();
  spine::Vector<spine::Slot*>& order = skeleton.getDrawOrder();
  for (size_t i = 0; i < order.size(); ++i) {
    spine::Slot* slot = order[i];
    spine::Attachment* a = slot->getAttachment();
    if (a == nullptr || !slot->getBone().isActive()) continue;
    const spine::Color* c = nullptr;
    if (a->getRTTI().isExactly(spine::RegionAttachment::rtti)) c = &static_cast<spine::RegionAttachment*>(a)->getColor();
    if (a->getRTTI().isExactly(spine::MeshAttachment::rtti)) c = &static_cast<spine::MeshAttachment*>(a)->getColor();
    if (c == nullptr) continue;
    const spine::Color& s = slot->getColor();
    const float alpha = std::trunc(sk.a * s.a * c->a * 255.F);
    if (alpha == 0) continue;
    out.push_back({slot->getData().getBlendMode(),
                   {std::trunc(255.F * sk.r * c->r * s.r) / 255.F, std::trunc(255.F * sk.g * c->g * s.g) / 255.F,
                    std::trunc(255.F * sk.b * c->b * s.b) / 255.F, alpha / 255.F}});
  }
  return out;
}

using Rgb = std::array<int, 3>;

// Every colour a pixel may show: the clear colour under each ordered subset of the layers, texel x tint blended
// as the skeleton's materials blend (normal: source alpha; additive: source alpha, one; multiply: destination
// colour, one minus source alpha; screen: one, one minus source colour), the target keeping bytes between
// layers.
inline std::set<Rgb> reachableColours(const std::vector<SkeletonLayer>& layers, const std::array<int, 3>& page,
                                      const Rgb& clear) {
  std::set<Rgb> colours = {clear};
  for (const SkeletonLayer& l : layers) {
    std::set<Rgb> next = colours;
    for (const Rgb& d : colours) {
      Rgb out{};
      for (int k = 0; k < 3; ++k) {
        const float s = page[static_cast<size_t>(k)] / 255.F * l.tint[k];
        const float dst = d[static_cast<size_t>(k)] / 255.F;
        const float a = l.tint[3];
        float v = 0;
        switch (l.blend) {
          case spine::BlendMode_Additive: v = s * a + dst; break;
          case spine::BlendMode_Multiply: v = s * dst + dst * (1 - a); break;
          case spine::BlendMode_Screen: v = s + dst * (1 - s); break;
          default: v = s * a + dst * (1 - a); break;
        }
        out[static_cast<size_t>(k)] = static_cast<int>(std::min(1.F, std::max(0.F, v)) * 255.F + 0.5F);
      }
      next.insert(out);
    }
    colours.swap(next);
  }
  return colours;
}

// The pixels of a frame whose colour is one of `colours` (within the tolerance) other than `except`.
inline Frame::Region pixelsAmong(const Frame& f, const std::set<Rgb>& colours, const Rgb& except, int tolerance = 2) {
  Frame::Region out;
  for (unsigned y = 0; y < f.height; ++y)
    for (unsigned x = 0; x < f.width; ++x) {
      const uint8_t* p = f.rgba.data() + (size_t(y) * f.width + x) * 4;
      const auto near = [&](const Rgb& c) {
        for (int k = 0; k < 3; ++k) {
          if (std::abs(p[k] - c[static_cast<size_t>(k)]) > tolerance) return false;
        }
        return true;
      };
      if (near(except)) continue;
      bool found = false;
      for (const Rgb& c : colours) found = found || near(c);
      if (!found) continue;
      if (out.count++ == 0) {
        out.x0 = x, out.y0 = y, out.x1 = x + 1, out.y1 = y + 1;
      } else {
        out.x0 = std::min(out.x0, x), out.y0 = std::min(out.y0, y);
        out.x1 = std::max(out.x1, x + 1), out.y1 = std::max(out.y1, y + 1);
      }
    }
  return out;
}

}  // namespace test
}  // namespace qn
