#pragma once
// Conversions of the 2D renderer and middleware modules: script memory handed to the engine together with
// its byte length and a keeper that holds the script object alive while the engine stores the address,
// addresses handed back to script, and a private reference from one script object to another.
#include <cstdint>
#include <memory>

namespace se {
class Object;
class Value;
}  // namespace se

namespace qn {
namespace n2d {

// An ArrayBuffer (all its bytes), a typed array (its view) or a "JSBNativeDataHolder" (its block).
struct ScriptArray {
  void* data{nullptr};
  uint64_t bytes{0};
  std::shared_ptr<void> keep;  // roots the script object until the last copy goes
};
// False (out untouched) for any other value.
bool scriptArrayFrom(const se::Value& v, ScriptArray* out);

// An address back to script: the script object mapped at it, else null and the no-class line.
void dataPointerTo(const void* p, const char* typeName, se::Value* out);

// Keepers still alive when the virtual machine is cleaned up let go of their objects then; called by each
// module registration (the hook is per machine).
void releaseKeepersAtCleanup();

// Roots `obj` until the last copy of the returned keeper goes (or the virtual machine is cleaned up).
std::shared_ptr<void> keepRooted(se::Object* obj);
// Holds `keep` under (owner, slot), replacing what was held there before. For script objects an engine
// object refers to by plain pointer whatever becomes of the owner's script object; all of it goes when the
// virtual machine is cleaned up.
void holdFor(const void* owner, uint32_t slot, std::shared_ptr<void> keep);
// Lets go of everything held for `owner` (it is going: what it held for script goes with it).
void releaseHoldsOf(const void* owner);

}  // namespace n2d
}  // namespace qn
