#pragma once
// Hand-written engine-core script functions. The engine-core registration runs its steps in order; the
// local-storage step builds `sys.localStorage` and opens the store in the writable directory.
namespace se {
class Object;
}

// Sets `sys.localStorage` (getItem, setItem, removeItem, clear, key and the read-only length) on the
// global object, opens the store at the writable path's "jsb.sqlite" and closes it again at the start of
// the script engine's next clean-up.
void register_sys_localStorage(se::Object* obj);
