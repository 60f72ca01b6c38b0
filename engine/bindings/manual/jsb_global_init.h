#pragma once
// Script file access for the script engine: the file-operation delegate that prefers the encrypted ".jsc"
// twin of a script, XXTEA decryption of those twins (gzip inside is inflated), and the script key.
#include <cstdint>
#include <string>

// Stores a copy of the script key used to decrypt ".jsc" twins. The key is never logged.
void jsb_set_xxtea_key(const std::string& key);
// Installs the file-operation delegate in the script engine (the same four functions every time).
void jsb_init_file_operation_delegate();

// XXTEA decryption of `dataLength` bytes with the block length in the last word. Returns a malloc block
// holding the plaintext plus a terminating zero (the caller frees it) and its length in *outLength, or
// null with *outLength 0.
unsigned char* xxtea_decrypt(const unsigned char* data, uint32_t dataLength, const unsigned char* key,
                             uint32_t keyLength, uint32_t* outLength);

namespace qn {
class Data;

// The ".jsc" loader over bytes in memory: XXTEA decryption with `key`, then inflation when the plaintext is
// gzip data. On success `out` holds the script bytes; on failure `failedLine` (when given) receives the
// line number the runtime's report names (98: decryption, 108: inflation).
bool jsbDecodeEncryptedScript(const unsigned char* bytes, uint32_t length, const std::string& key, Data* out,
                              int* failedLine = nullptr);

// The twin path of a script: the path without its extension (from the last '.' of the whole path on;
// a path without '.', or whose last '.' is its first character, stays whole) followed by ".jsc".
std::string jsbEncryptedTwinPath(const std::string& path);

}  // namespace qn
