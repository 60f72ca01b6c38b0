/*
 * Pairs a barrier description with its hash, once each for general, texture and buffer barriers. A
 * record goes in through the constructor and is read back through getInfo by const reference, so
 * it stays valid only as long as the barrier. No public member changes the record or the hash
 * after construction.
 */
#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

// Barriers are owned by the device's caches and built directly from their records.
class GeneralBarrier : public GFXObject {
 public:
  explicit GeneralBarrier(const GeneralBarrierInfo& info);
  ~GeneralBarrier() override;
  // Static, so a lookup key can be computed from a record before any barrier object exists.
  static uint32_t computeHash(const GeneralBarrierInfo& info) { return hashOf(info); }
  const GeneralBarrierInfo& getInfo() const { return _info; }
  uint32_t getHash() const { return _hash; }

 protected:
  GeneralBarrierInfo _info;
  uint32_t _hash{0};
};

class TextureBarrier : public GFXObject {
 public:
  explicit TextureBarrier(const TextureBarrierInfo& info);
  ~TextureBarrier() override;
  static uint32_t computeHash(const TextureBarrierInfo& info) { return hashOf(info); }
  const TextureBarrierInfo& getInfo() const { return _info; }
  uint32_t getHash() const { return _hash; }

 protected:
  TextureBarrierInfo _info;
  uint32_t _hash{0};
};

class BufferBarrier : public GFXObject {
 public:
  explicit BufferBarrier(const BufferBarrierInfo& info);
  ~BufferBarrier() override;
  static uint32_t computeHash(const BufferBarrierInfo& info) { return hashOf(info); }
  const BufferBarrierInfo& getInfo() const { return _info; }
  uint32_t getHash() const { return _hash; }

 protected:
  BufferBarrierInfo _info;
  uint32_t _hash{0};
};

}  // namespace gfx
}  // namespace qn
