#pragma once
// Native handles (window and layer handles, platform textures to wrap) travel through descriptions that
// scripts can fill in. A handle is accepted only after native code has registered it as one it issued, so a
// number made up by a script never reaches the back end as a pointer.
namespace qn {
namespace gfx {

void registerNativeHandle(const void* handle);
void unregisterNativeHandle(const void* handle);
bool isNativeHandleIssued(const void* handle);

}  // namespace gfx
}  // namespace qn
