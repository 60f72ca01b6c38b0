/*
 * Builds samplers and the three kinds of barrier from their descriptions, storing the description,
 * its hash and a per-class id in each, and announces their deletion. A sampler's key can also be
 * turned back into a description.
 */
#include "renderer/gfx-base/GFXBarrier.h"
#include "renderer/gfx-base/GFXSampler.h"

namespace qn {
namespace gfx {

Sampler::Sampler(const SamplerInfo& info) : GFXObject(ObjectType::SAMPLER), _info(info), _hash(hashOf(info)) {
  // Counted separately for each class, so the first sampler has typed id 1 even if barriers
  // already exist.
  _typedID = generateObjectID<Sampler>();
}
Sampler::~Sampler() { notifyDeleted(this); }
GeneralBarrier::~GeneralBarrier() { notifyDeleted(this); }
TextureBarrier::~TextureBarrier() { notifyDeleted(this); }
BufferBarrier::~BufferBarrier() { notifyDeleted(this); }

// For example, 0x8005 unpacks to minFilter 1, magFilter 1 and maxAnisotropy 8, with the other
// unpacked fields 0. Anisotropy has four bits, so it comes back as 0 to 15; the comparison takes
// all bits from 16 up.
SamplerInfo Sampler::unpackFromHash(uint32_t hash) {
  SamplerInfo info;
  info.minFilter = static_cast<Filter>(hash & 3);
  info.magFilter = static_cast<Filter>((hash >> 2) & 3);
  info.mipFilter = static_cast<Filter>((hash >> 4) & 3);
  info.addressU = static_cast<Address>((hash >> 6) & 3);
  info.addressV = static_cast<Address>((hash >> 8) & 3);
  info.addressW = static_cast<Address>((hash >> 10) & 3);
  info.maxAnisotropy = (hash >> 12) & 0xF;
  info.cmpFunc = static_cast<ComparisonFunc>(hash >> 16);
  return info;
}

GeneralBarrier::GeneralBarrier(const GeneralBarrierInfo& info)
    : GFXObject(ObjectType::GENERAL_BARRIER), _info(info), _hash(hashOf(info)) {
  _typedID = generateObjectID<GeneralBarrier>();
}

TextureBarrier::TextureBarrier(const TextureBarrierInfo& info)
    : GFXObject(ObjectType::TEXTURE_BARRIER), _info(info), _hash(hashOf(info)) {
  _typedID = generateObjectID<TextureBarrier>();
}

BufferBarrier::BufferBarrier(const BufferBarrierInfo& info)
    : GFXObject(ObjectType::BUFFER_BARRIER), _info(info), _hash(hashOf(info)) {
  _typedID = generateObjectID<BufferBarrier>();
}

}  // namespace gfx
}  // namespace qn
