#pragma once
// Process-unique identifiers "<category>.<n>" without a central registry; each generator starts at a
// random point so identifiers from different runs rarely collide.
#include <cstdint>
#include <string>

namespace qn {

class IdentifierGenerator {
 public:
  explicit IdentifierGenerator(const std::string& category);

  std::string nextId();
  int32_t getCounter() const { return _counter; }

 private:
  int32_t _counter{0};
  std::string _prefix;
};

// The generators of node and texture identifiers.
IdentifierGenerator& nodeIdGenerator();
IdentifierGenerator& textureIdGenerator();

}  // namespace qn
