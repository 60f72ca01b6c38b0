#pragma once
// The scripts' key-value store: string keys to string values in one SQLite file (the writable directory's
// "jsb.sqlite"), or in memory for an empty path. Free functions over module state, main thread only.
// Statements are prepared once when the store opens; every call only re-binds and steps them.
//
// Keys are listed in the order they were last written: writing an existing key moves it to the end.
// A call the store could not make (the file locked by another process past the wait, a full disk, a store
// that never opened) is an engine error in the engine log ("[ERROR] file ...", then "Error in
// localStorage.setItem()", ...), and the call says so to its caller.
#include <cstdint>
#include <string>

namespace qn {

// Opens (and creates) the store. Does nothing while a store is open. A file another process holds is waited
// for five seconds at most, for the whole set-up. A store that cannot be opened is left closed (one engine
// error, "Error initializing DB(PATH)"), so a later init may succeed; returns whether the store is open
// afterwards.
bool localStorageInit(const std::string& fullpath);
// Closes the store; does nothing when it is closed.
void localStorageFree();
// Whether a store is open.
bool localStorageIsOpen();

// Writes report whether the store took them; a closed store takes nothing.
bool localStorageSetItem(const std::string& key, const std::string& value);
bool localStorageRemoveItem(const std::string& key);
bool localStorageClear();

// True when the key is stored; its value is then in outItem, otherwise outItem is left alone.
bool localStorageGetItem(const std::string& key, std::string* outItem);
// The same, with *readFailed telling a read that could not be made (false returned) from a missing key.
bool localStorageGetItem(const std::string& key, std::string* outItem, bool* readFailed);
// The key at index (0 = least recently written) in outKey; outKey is left alone for an index below zero
// (a warning) or past the last key. False when the keys could not be read.
bool localStorageGetKey(int32_t nIndex, std::string* outKey);
// The number of stored keys; 0, and false, when it cannot be read.
bool localStorageGetLength(int32_t& outLength);

}  // namespace qn
