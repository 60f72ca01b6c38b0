/*
 * Builds identifiers from a category prefix and a counter that starts at a random value and goes
 * up by one per call.
 */
#include "core/utils/IDGenerator.h"

#include <random>

namespace qn {

namespace {
// Seeded once, on first use, and shared by the generators constructed afterwards.
std::mt19937& randomEngine() {
  static std::mt19937 engine([] {
    std::random_device device("/dev/urandom");
    return static_cast<std::mt19937::result_type>(device());
  }());
  return engine;
}
}  // namespace

IdentifierGenerator::IdentifierGenerator(const std::string& category) : _prefix(category + ".") {
  std::uniform_int_distribution<int32_t> dist(0, 998);
  _counter = dist(randomEngine());
}

// Increments before use, so a start of 41 yields "Node.42" first.
std::string IdentifierGenerator::nextId() {
  ++_counter;
  return _prefix + std::to_string(_counter);
}

IdentifierGenerator& nodeIdGenerator() {
  static IdentifierGenerator gen("Node");
  return gen;
}

IdentifierGenerator& textureIdGenerator() {
  static IdentifierGenerator gen("Tex");
  return gen;
}

}  // namespace qn
