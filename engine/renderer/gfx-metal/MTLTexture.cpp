/*
 * Creates, wraps, resizes and gives back platform textures, and builds sampler states. A texture
 * starts through one of three doInit overloads: its own storage or a pixel buffer, a view of
 * another texture, or a swapchain's screen texture. createMTLTexture() works from the stored
 * _info, so whoever changes the size must write it there first. Owned objects leave through
 * collectRelease, while a drawable's texture is merely forgotten. _countedMemory records whether
 * the device's memory total includes this texture, so that the same bytes are later taken off.
 */
#include "renderer/gfx-metal/MTLTexture.h"

#include <new>

#include "base/Log.h"
#include "corevideo/CoreVideo.h"
#include "metal/MTLDevice.h"
#include "metal/MTLResource.h"
#include "metal/MTLState.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLSwapchain.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLPools.h"

namespace qn {
namespace gfx {

namespace {
constexpr const char* kFile = "renderer/gfx-metal/MTLTexture";

MTLDevice* platformDevice() {
  QNMTLDevice* device = QNMTLDevice::getInstance();
  return device ? device->getMTLDevice() : nullptr;
}

bool isArrayType(TextureType type) { return type == TextureType::TEX1D_ARRAY || type == TextureType::TEX2D_ARRAY; }
}  // namespace

QNMTLTexture* QNMTLTexture::defaultTexture = nullptr;
QNMTLSampler* QNMTLSampler::defaultSampler = nullptr;

QNMTLTexture::QNMTLTexture() { _typedID = generateObjectID<QNMTLTexture>(); }

// A texture whose last reference goes without destroy() (a pooled frame-graph target released, an agent's
// texture deleted on the device thread) still gives its platform texture back.
QNMTLTexture::~QNMTLTexture() { doDestroy(); }

MTLTexture* QNMTLTexture::getMTLTexture() const { return _isTextureView ? _mtlTextureView : _mtlTexture; }

const TextureInfo& QNMTLTexture::textureInfo() const {
  // A view of a view recurses until it reaches a texture that is not a view; a view without a
  // source answers its own _info.
  if (_isTextureView && _viewInfo.texture) return static_cast<QNMTLTexture*>(_viewInfo.texture)->textureInfo();
  return _info;
}

void QNMTLTexture::doInit(const TextureInfo& info) {
  _isArray = isArrayType(info.type);
  _isPVRTC = MTLUtils::isPVRTCFormat(info.format);
  // The base has already refused handles that native code did not register.
  if (info.externalRes) {
    // Returning before the memory count leaves _countedMemory false, so destroying a wrapped pixel
    // buffer subtracts nothing from the device's total.
    if (!initFromPixelBuffer(info.externalRes)) QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLTexture: create MTLTexture failed.");
    return;
  }
  if (!createMTLTexture()) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLTexture: create MTLTexture failed.");
    return;
  }
  // Memoryless textures have no backing store to count; createMTLTexture() has cleared
  // _allocateMemory for them.
  if (_allocateMemory) {
    if (QNMTLDevice* device = QNMTLDevice::getInstance()) device->changeTextureMemory(_size);
    _countedMemory = true;
  }
}

bool QNMTLTexture::initFromPixelBuffer(void* handle) {
  auto* pixelBuffer = static_cast<CVPixelBufferRef>(handle);
  MTLDevice* device = platformDevice();
  if (!device) return false;
  const size_t width = CVPixelBufferGetWidth(pixelBuffer);
  const size_t height = CVPixelBufferGetHeight(pixelBuffer);
  // The pixel buffer's real size replaces whatever size the caller described.
  _info.width = static_cast<uint32_t>(width);
  _info.height = static_cast<uint32_t>(height);
  CVMetalTextureCacheRef cache = nullptr;
  if (CVMetalTextureCacheCreate(nullptr, nullptr, device, nullptr, &cache) != kCVReturnSuccess || !cache) return false;
  _convertedFormat = MTLUtils::convertGFXPixelFormat(_info.format);
  CVMetalTextureRef cvTexture = nullptr;
  const CVReturn result = CVMetalTextureCacheCreateTextureFromImage(
      nullptr, cache, pixelBuffer, nullptr, MTLUtils::toMTLPixelFormat(_convertedFormat), width, height, 0, &cvTexture);
  if (result == kCVReturnSuccess && cvTexture) {
    _mtlTexture = CVMetalTextureGetTexture(cvTexture);
    // CVMetalTextureGetTexture hands out a reference the caller does not own. This retain keeps
    // the texture after the CoreVideo wrapper and the temporary cache are released below.
    if (_mtlTexture) _mtlTexture->retain();
  }
  // CFRelease must not be given null, and a failed creation may leave no wrapper.
  if (cvTexture) CFRelease(cvTexture);
  CFRelease(cache);
  return _mtlTexture != nullptr;
}

// On false the reason is logged only for a zero size; the callers log the general failure. The
// early exits leave _mtlTexture as it was.
bool QNMTLTexture::createMTLTexture() {
  if (_info.width == 0 || _info.height == 0) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLTexture: width or height should not be zero.");
    return false;
  }
  _convertedFormat = MTLUtils::convertGFXPixelFormat(_info.format);
  const MTLPixelFormat pixelFormat = MTLUtils::toMTLPixelFormat(_convertedFormat);
  if (pixelFormat == MTLPixelFormatInvalid) return false;
  MTLDevice* device = platformDevice();
  if (!device) return false;

  const MTLTextureType type = MTLUtils::toMTLTextureType(_info.type);
  MTLTextureDescriptor* descriptor = nullptr;
  if (type == MTLTextureType2D || type == MTLTextureType2DArray) {
    descriptor = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(pixelFormat, _info.width, _info.height, false);
  } else if (type == MTLTextureTypeCube) {
    // Cube faces are square, so the width alone gives the edge and the height is not used.
    descriptor = MTLTextureDescriptor::textureCubeDescriptorWithPixelFormat(pixelFormat, _info.width, false);
  } else {
    return false;  // 1D, 1D-array and 3D textures are not made
  }
  NSUInteger usage = MTLUtils::toMTLTextureUsage(_info.usage);
  // Metal wants this usage declared at creation if a later view is to reinterpret the pixels in
  // another format.
  if (hasFlag(_info.flags, TextureFlagBit::MUTABLE_VIEW_FORMAT)) usage |= MTLTextureUsagePixelFormatView;
  descriptor->setUsage(usage);
  descriptor->setSampleCount(MTLUtils::toMTLSampleCount(_info.samples));
  // The sample count must be set before this line reads it back. With 4 samples the type becomes
  // 2D multisample; with 1 it stays the requested type.
  descriptor->setTextureType(descriptor->sampleCount() > 1 ? MTLTextureType2DMultisample : type);
  descriptor->setMipmapLevelCount(_info.levelCount);
  // Metal counts whole cubes here, not faces, so a cube with 6 layers has an array length of 1.
  descriptor->setArrayLength(_info.type == TextureType::CUBE ? 1 : _info.layerCount);

  const TextureUsage attachmentOnly =
      TextureUsageBit::COLOR_ATTACHMENT | TextureUsageBit::DEPTH_STENCIL_ATTACHMENT | TextureUsageBit::INPUT_ATTACHMENT;
  // Masking out the attachment bits must leave nothing. COLOR_ATTACHMENT with INPUT_ATTACHMENT
  // leaves NONE and may be memoryless; adding SAMPLED leaves SAMPLED, and the texture needs real
  // storage because memoryless contents do not outlive the render pass.
  if (hasFlag(_info.flags, TextureFlagBit::LAZILY_ALLOCATED) && (_info.usage & ~attachmentOnly) == TextureUsageBit::NONE) {
    descriptor->setStorageMode(MTLStorageModeMemoryless);
    _allocateMemory = false;
  } else if (!_isPVRTC) {
    // The CPU cannot reach private storage, so contents must arrive through GPU commands. PVRTC
    // textures keep the descriptor's default mode instead.
    descriptor->setStorageMode(MTLStorageModePrivate);
  }
  _mtlTexture = device->newTextureWithDescriptor(descriptor);
  descriptor->release();
  return _mtlTexture != nullptr;
}

void QNMTLTexture::doInit(const TextureViewInfo& info) {
  _isArray = isArrayType(info.type);
  _isPVRTC = MTLUtils::isPVRTCFormat(info.format);
  _convertedFormat = MTLUtils::convertGFXPixelFormat(info.format);
  auto* source = static_cast<QNMTLTexture*>(info.texture);
  // The source may itself be a view. Its platform view is then the parent, and the level and layer
  // ranges below count from that view's start.
  MTLTexture* sourcePlatform = source ? source->getMTLTexture() : nullptr;
  if (!sourcePlatform) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLTexture: the viewed texture has no MTLTexture.");
    return;
  }
  MTLPixelFormat format;
  if (info.format == Format::DEPTH_STENCIL) {
    const Format sourceFormat = source->isTextureView() ? source->getViewInfo().format : source->getFormat();
    // Plane 0 keeps the source's full depth-stencil format; another plane, such as 1, gets the
    // format that exposes just the stencil values to a shader.
    format = info.basePlane == 0 ? MTLUtils::toMTLPixelFormat(sourceFormat) : MTLPixelFormatX32_Stencil8;
  } else {
    format = MTLUtils::toMTLPixelFormat(_convertedFormat);
  }
  // The view stays null here without a log entry, and getMTLTexture() answers null.
  if (format == MTLPixelFormatInvalid) return;
  _mtlTextureView = sourcePlatform->newTextureViewWithPixelFormat(format, MTLUtils::toMTLTextureType(info.type),
                                                                  NSMakeRange(info.baseLevel, info.levelCount),
                                                                  NSMakeRange(info.baseLayer, info.layerCount));
}

void QNMTLTexture::doInit(const SwapchainTextureInfo& info) {
  _isArray = false;
  _isPVRTC = false;
  _convertedFormat = MTLUtils::convertGFXPixelFormat(info.format);
  if (info.format == Format::DEPTH_STENCIL) {
    // The screen's depth-stencil texture is real storage owned by this object, but it is not added
    // to the device's memory total.
    if (!createMTLTexture()) QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLTexture: create MTLTexture failed.");
    return;
  }
  update();
}

void QNMTLTexture::update() {
  // The depth-stencil texture must be left alone: overwriting its pointer would lose the texture
  // it owns.
  if (!_swapchain || _info.format == Format::DEPTH_STENCIL) return;
  auto* swapchain = static_cast<QNMTLSwapchain*>(_swapchain);
  // A drawable's texture belongs to the drawable: not retained.
  _mtlTexture = swapchain->currentDrawableTexture();
}

void QNMTLTexture::doDestroy() {
  // This test needs _swapchain before it is cleared. The drawable owns the colour texture, so
  // releasing it here would drop a reference never taken.
  if (_swapchain && _info.format != Format::DEPTH_STENCIL) {
    _swapchain = nullptr;
    _mtlTexture = nullptr;
    return;
  }
  _swapchain = nullptr;
  if (_mtlTexture && _countedMemory) {
    if (QNMTLDevice* device = QNMTLDevice::getInstance()) device->changeTextureMemory(-static_cast<int64_t>(_size));
  }
  // The destructor runs this method again after destroy(); the cleared flag and pointers stop the
  // size from being subtracted twice.
  _countedMemory = false;
  if (_isTextureView) {
    collectRelease(_mtlTextureView);
    _mtlTextureView = nullptr;
  } else {
    collectRelease(_mtlTexture);
    _mtlTexture = nullptr;
  }
}

bool QNMTLTexture::doResize(uint32_t width, uint32_t height, uint32_t size) {
  if (_isTextureView) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "TextureView does not support resize! at %p", static_cast<void*>(this));
    return false;
  }
  const bool drawableTexture = _swapchain && _info.format != Format::DEPTH_STENCIL;
  if (drawableTexture) return true;  // its platform texture comes with each drawable

  const uint32_t oldWidth = _info.width;
  const uint32_t oldHeight = _info.height;
  const uint32_t oldSize = _size;
  // The old texture and description are kept aside until the new texture exists, so a failed
  // resize leaves the texture usable at its old size.
  MTLTexture* oldTexture = _mtlTexture;
  _info.width = width;
  _info.height = height;
  _size = size;
  _mtlTexture = nullptr;
  if (createMTLTexture()) {
    if (!_swapchain && _allocateMemory) {
      if (QNMTLDevice* device = QNMTLDevice::getInstance()) {
        // The casts allow a negative change: going from 4096 to 1024 bytes gives -3072, where
        // unsigned arithmetic would wrap. If the old texture was never counted, the full new size
        // is added.
        device->changeTextureMemory(static_cast<int64_t>(size) - static_cast<int64_t>(_countedMemory ? oldSize : 0));
      }
      _countedMemory = true;
    }
    collectRelease(oldTexture);
    return true;
  }
  _info.width = oldWidth;
  _info.height = oldHeight;
  _size = oldSize;
  _mtlTexture = oldTexture;
  QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLTexture: create MTLTexture failed when try to resize the texture.");
  return false;
}

QNMTLTexture* QNMTLTexture::getDefaultTexture() {
  if (!defaultTexture) {
    TextureInfo info;
    info.type = TextureType::TEX2D;
    info.usage = TextureUsageBit::SAMPLED;
    info.format = Format::BGRA8;
    info.width = 2;
    info.height = 2;
    auto* texture = new (std::nothrow) QNMTLTexture();
    if (!texture) return nullptr;
    // This reference belongs to the static pointer and is matched by release() in
    // deleteDefaultTexture().
    texture->addRef();
    texture->initialize(info);
    defaultTexture = texture;
  }
  return defaultTexture;
}

void QNMTLTexture::deleteDefaultTexture() {
  if (!defaultTexture) return;
  // destroy() gives up the platform texture even if someone else still holds a reference to the
  // object. Clearing the pointer afterwards lets the next getDefaultTexture() build a new one.
  defaultTexture->destroy();
  defaultTexture->release();
  defaultTexture = nullptr;
}

// ---- QNMTLSampler

QNMTLSampler::QNMTLSampler(const SamplerInfo& info) : Sampler(info) {
  _typedID = generateObjectID<QNMTLSampler>();
  QNMTLDevice* device = QNMTLDevice::getInstance();
  // Without a device the sampler state stays null, and getMTLSamplerState() answers that.
  if (!device || !device->getMTLDevice()) return;
  MTLSamplerDescriptor* descriptor = MTLSamplerDescriptor::create();
  descriptor->setSAddressMode(MTLUtils::toMTLSamplerAddressMode(info.addressU));
  descriptor->setTAddressMode(MTLUtils::toMTLSamplerAddressMode(info.addressV));
  descriptor->setRAddressMode(MTLUtils::toMTLSamplerAddressMode(info.addressW));
  descriptor->setMinFilter(MTLUtils::toMTLSamplerMinMagFilter(info.minFilter));
  descriptor->setMagFilter(MTLUtils::toMTLSamplerMinMagFilter(info.magFilter));
  descriptor->setMipFilter(MTLUtils::toMTLSamplerMipFilter(info.mipFilter));
  // Metal's lowest anisotropy is 1, so 0 becomes 1 while 8 passes unchanged.
  descriptor->setMaxAnisotropy(info.maxAnisotropy > 1 ? info.maxAnisotropy : 1);
  // On devices without support the descriptor keeps its default compare function.
  if (device->isSamplerCompareFunctionSupported()) {
    descriptor->setCompareFunction(MTLUtils::toMTLCompareFunction(info.cmpFunc));
  }
  _mtlSamplerState = device->getMTLDevice()->newSamplerStateWithDescriptor(descriptor);
  // A sampler state is immutable once built and no longer needs its descriptor.
  descriptor->release();
}

QNMTLSampler::~QNMTLSampler() {
  collectRelease(_mtlSamplerState);
  _mtlSamplerState = nullptr;
}

QNMTLSampler* QNMTLSampler::getDefaultSampler() {
  // Unlike the default texture this one is not reference counted: the static pointer is its owner,
  // and deleteDefaultSampler() deletes it directly.
  if (!defaultSampler) defaultSampler = new (std::nothrow) QNMTLSampler(SamplerInfo());
  return defaultSampler;
}

void QNMTLSampler::deleteDefaultSampler() {
  delete defaultSampler;
  defaultSampler = nullptr;
}

}  // namespace gfx
}  // namespace qn
