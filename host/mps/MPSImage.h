#pragma once
// MetalPerformanceShaders image kernels the back end uses for blits: pixel-format conversion and Lanczos
// scaling. Both encode GPU work into a command buffer (no encoder may be open) and run on the GPU thread.
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLDevice.h"

enum MPSAlphaType : NSUInteger {
  MPSAlphaTypeNonPremultiplied = 0,
  MPSAlphaTypeAlphaIsOne = 1,
  MPSAlphaTypePremultiplied = 2,
};

struct MPSScaleTransform {
  double scaleX, scaleY, translateX, translateY;
};

class MPSKernel : public HostObject {
 public:
  MTLDevice* device() const { return _device; }
  const std::string& label() const { return _label; }
  void setLabel(const std::string& l) { _label = l; }

 protected:
  MPSKernel(HostClassCounter& c, MTLDevice* device);
  ~MPSKernel() override;
  // Shared checks of encodeToCommandBuffer; false (counted) when the call cannot run.
  bool checkEncode(const char* what, MTLCommandBuffer* cb, MTLTexture* src, MTLTexture* dst) const;
  MTLDevice* _device;
  std::string _label;
};

class MPSImageConversion : public MPSKernel {
 public:
  QN_HOST_CLASS_COUNTER(MPSImageConversion)
  // backgroundColor (four doubles) may be null; conversionInfo is not used by this host.
  static MPSImageConversion* create(MTLDevice* device, MPSAlphaType srcAlpha, MPSAlphaType destAlpha,
                                    const double* backgroundColor, const void* conversionInfo);
  // Converts every texel of the overlapping part of level 0 of each common slice into dst's format.
  void encodeToCommandBuffer(MTLCommandBuffer* commandBuffer, MTLTexture* sourceTexture,
                             MTLTexture* destinationTexture);

 private:
  MPSImageConversion(MTLDevice* device, MPSAlphaType src, MPSAlphaType dst, const double* bg);
  MPSAlphaType _srcAlpha, _dstAlpha;
  double _background[4]{0, 0, 0, 0};
  bool _hasBackground{false};
};

class MPSImageLanczosScale : public MPSKernel {
 public:
  QN_HOST_CLASS_COUNTER(MPSImageLanczosScale)
  static MPSImageLanczosScale* create(MTLDevice* device);
  // Null: scale the whole source to the whole destination. The transform is copied.
  void setScaleTransform(const MPSScaleTransform* transform);
  const MPSScaleTransform* scaleTransform() const { return _hasTransform ? &_transform : nullptr; }
  // Lanczos-3 resampling (separable, clamped edges) of level 0 slice 0 into dst level 0 slice 0:
  // dst(x) = src((x + 0.5 - translateX) / scaleX - 0.5).
  void encodeToCommandBuffer(MTLCommandBuffer* commandBuffer, MTLTexture* sourceTexture,
                             MTLTexture* destinationTexture);

 private:
  explicit MPSImageLanczosScale(MTLDevice* device);
  MPSScaleTransform _transform{1, 1, 0, 0};
  bool _hasTransform{false};
};
