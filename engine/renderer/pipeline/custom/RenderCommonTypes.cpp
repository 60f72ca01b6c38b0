/*
 * Holds the two module-wide pointers to the program library and the rendering module, and defines
 * how the pair records are built, copied, moved and compared. Every constructor takes an allocator
 * and passes it to the name strings, so a record's names live on the resource of the container or
 * owner that builds it, whatever resource the originals used. The numbers are plain copies. Each
 * constructor and comparison lists its fields by hand, so a new field has to be added to all of
 * them.
 */
#include "renderer/pipeline/custom/RenderCommonTypes.h"

namespace qn {
namespace render {

namespace {
// Both pointers stay null until their setter has run, so a getter called earlier returns null.
ProgramLibrary* programLibrary = nullptr;
RenderingModule* renderingModule = nullptr;
}  // namespace

ProgramLibrary* getProgramLibrary() { return programLibrary; }
RenderingModule* getRenderingModule() { return renderingModule; }
// The setters only replace the pointer: the previous object is not destroyed and the new one is
// not owned, so its owner should set null before destroying it. There is no lock, so setting must
// not overlap with reads on other threads.
void setProgramLibrary(ProgramLibrary* library) { programLibrary = library; }
void setRenderingModule(RenderingModule* module) { renderingModule = module; }

}  // namespace render
}  // namespace qn

namespace qn {
namespace render {

// Empty strings need no storage, so nothing is allocated yet; the allocator is kept for the names
// assigned later.
ResolvePair::ResolvePair(const allocator_type& alloc) noexcept : source(alloc), target(alloc) {}
// The names come by value and are moved on, so a caller that passes temporaries on the same
// resource pays for no character copy.
ResolvePair::ResolvePair(PmrString sourceIn, PmrString targetIn, uint32_t resolveFlagsIn, uint32_t modeIn,
                         uint32_t mode1In, const allocator_type& alloc)
    : source(std::move(sourceIn), alloc),
      target(std::move(targetIn), alloc),
      resolveFlags(resolveFlagsIn),
      mode(modeIn),
      mode1(mode1In) {}
// Can throw despite being a move: when the two resources differ, the strings have to allocate on
// the new one. The numbers in rhs stay as they were.
ResolvePair::ResolvePair(ResolvePair&& rhs, const allocator_type& alloc)
    : source(std::move(rhs.source), alloc),
      target(std::move(rhs.target), alloc),
      resolveFlags(rhs.resolveFlags),
      mode(rhs.mode),
      mode1(rhs.mode1) {}
// Naming alloc matters here: a string copied without it would land on the default memory resource
// instead of the owner's.
ResolvePair::ResolvePair(const ResolvePair& rhs, const allocator_type& alloc)
    : source(rhs.source, alloc),
      target(rhs.target, alloc),
      resolveFlags(rhs.resolveFlags),
      mode(rhs.mode),
      mode1(rhs.mode1) {}

CopyPair::CopyPair(const allocator_type& alloc) noexcept : source(alloc), target(alloc) {}
// Eight numbers of the same type follow the names, so the compiler cannot catch swapped arguments.
// The order is the two counts, then mip, slice and plane of the source, then the same three of the
// target.
CopyPair::CopyPair(PmrString sourceIn, PmrString targetIn, uint32_t mipLevelsIn, uint32_t numSlicesIn,
                   uint32_t sourceMostDetailedMipIn, uint32_t sourceFirstSliceIn, uint32_t sourcePlaneSliceIn,
                   uint32_t targetMostDetailedMipIn, uint32_t targetFirstSliceIn, uint32_t targetPlaneSliceIn,
                   const allocator_type& alloc)
    : source(std::move(sourceIn), alloc),
      target(std::move(targetIn), alloc),
      mipLevels(mipLevelsIn),
      numSlices(numSlicesIn),
      sourceMostDetailedMip(sourceMostDetailedMipIn),
      sourceFirstSlice(sourceFirstSliceIn),
      sourcePlaneSlice(sourcePlaneSliceIn),
      targetMostDetailedMip(targetMostDetailedMipIn),
      targetFirstSlice(targetFirstSliceIn),
      targetPlaneSlice(targetPlaneSliceIn) {}
// A field left out of this list would still compile, and would lose its value whenever a record is
// moved into a container.
CopyPair::CopyPair(CopyPair&& rhs, const allocator_type& alloc)
    : source(std::move(rhs.source), alloc),
      target(std::move(rhs.target), alloc),
      mipLevels(rhs.mipLevels),
      numSlices(rhs.numSlices),
      sourceMostDetailedMip(rhs.sourceMostDetailedMip),
      sourceFirstSlice(rhs.sourceFirstSlice),
      sourcePlaneSlice(rhs.sourcePlaneSlice),
      targetMostDetailedMip(rhs.targetMostDetailedMip),
      targetFirstSlice(rhs.targetFirstSlice),
      targetPlaneSlice(rhs.targetPlaneSlice) {}
CopyPair::CopyPair(const CopyPair& rhs, const allocator_type& alloc)
    : source(rhs.source, alloc),
      target(rhs.target, alloc),
      mipLevels(rhs.mipLevels),
      numSlices(rhs.numSlices),
      sourceMostDetailedMip(rhs.sourceMostDetailedMip),
      sourceFirstSlice(rhs.sourceFirstSlice),
      sourcePlaneSlice(rhs.sourcePlaneSlice),
      targetMostDetailedMip(rhs.targetMostDetailedMip),
      targetFirstSlice(rhs.targetFirstSlice),
      targetPlaneSlice(rhs.targetPlaneSlice) {}

// Only the target is a name on the resource; the source is the data to upload and is not given the
// allocator.
UploadPair::UploadPair(const allocator_type& alloc) noexcept : target(alloc) {}
// The source moves by its own type's rules, whatever alloc is; only the target depends on whether
// the resources are equal.
UploadPair::UploadPair(UploadPair&& rhs, const allocator_type& alloc)
    : source(std::move(rhs.source)),
      target(std::move(rhs.target), alloc),
      mipLevels(rhs.mipLevels),
      numSlices(rhs.numSlices),
      targetMostDetailedMip(rhs.targetMostDetailedMip),
      targetFirstSlice(rhs.targetFirstSlice),
      targetPlaneSlice(rhs.targetPlaneSlice) {}

UploadPair::UploadPair(const UploadPair& rhs, const allocator_type& alloc)
    : source(rhs.source),
      target(rhs.target, alloc),
      mipLevels(rhs.mipLevels),
      numSlices(rhs.numSlices),
      targetMostDetailedMip(rhs.targetMostDetailedMip),
      targetFirstSlice(rhs.targetFirstSlice),
      targetPlaneSlice(rhs.targetPlaneSlice) {}

// Both ends are names here, as in CopyPair, but only the target side carries mip, slice and plane
// numbers.
MovePair::MovePair(const allocator_type& alloc) noexcept : source(alloc), target(alloc) {}
MovePair::MovePair(MovePair&& rhs, const allocator_type& alloc)
    : source(std::move(rhs.source), alloc),
      target(std::move(rhs.target), alloc),
      mipLevels(rhs.mipLevels),
      numSlices(rhs.numSlices),
      targetMostDetailedMip(rhs.targetMostDetailedMip),
      targetFirstSlice(rhs.targetFirstSlice),
      targetPlaneSlice(rhs.targetPlaneSlice) {}
MovePair::MovePair(const MovePair& rhs, const allocator_type& alloc)
    : source(rhs.source, alloc),
      target(rhs.target, alloc),
      mipLevels(rhs.mipLevels),
      numSlices(rhs.numSlices),
      targetMostDetailedMip(rhs.targetMostDetailedMip),
      targetFirstSlice(rhs.targetFirstSlice),
      targetPlaneSlice(rhs.targetPlaneSlice) {}

// Names compare by their characters and not by their allocator, so equal records on different
// resources are equal.
bool operator==(const ResolvePair& a, const ResolvePair& b) {
  return a.source == b.source && a.target == b.target && a.resolveFlags == b.resolveFlags && a.mode == b.mode &&
         a.mode1 == b.mode1;
}
// Every field counts: two copies between the same names that differ only in targetFirstSlice, say
// 0 and 1, are different records.
bool operator==(const CopyPair& a, const CopyPair& b) {
  return a.source == b.source && a.target == b.target && a.mipLevels == b.mipLevels && a.numSlices == b.numSlices &&
         a.sourceMostDetailedMip == b.sourceMostDetailedMip && a.sourceFirstSlice == b.sourceFirstSlice &&
         a.sourcePlaneSlice == b.sourcePlaneSlice && a.targetMostDetailedMip == b.targetMostDetailedMip &&
         a.targetFirstSlice == b.targetFirstSlice && a.targetPlaneSlice == b.targetPlaneSlice;
}
// Covers the two names and all five numbers of the record.
bool operator==(const MovePair& a, const MovePair& b) {
  return a.source == b.source && a.target == b.target && a.mipLevels == b.mipLevels && a.numSlices == b.numSlices &&
         a.targetMostDetailedMip == b.targetMostDetailedMip && a.targetFirstSlice == b.targetFirstSlice &&
         a.targetPlaneSlice == b.targetPlaneSlice;
}

}  // namespace render
}  // namespace qn
