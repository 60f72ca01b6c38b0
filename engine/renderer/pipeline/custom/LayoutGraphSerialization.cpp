#include "renderer/pipeline/custom/LayoutGraphSerialization.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>
#include <limits>
#include <stdexcept>
#include <string>

#include "renderer/pipeline/custom/LayoutGraphTypes.h"

namespace qn {
namespace render {

namespace {

[[noreturn]] void loadFailed() { throw std::runtime_error("load graph failed"); }

// The get area of any stream buffer. The members are protected; naming them through a derived class to form
// member pointers is what the language allows for this.
struct GetArea : std::streambuf {
  static char* next(std::streambuf* b) { return (b->*&GetArea::gptr)(); }
  static char* end(std::streambuf* b) { return (b->*&GetArea::egptr)(); }
  static void bump(std::streambuf* b, int n) { (b->*&GetArea::gbump)(n); }
};

}  // namespace

BinaryInputArchive::BinaryInputArchive(std::istream& stream, PmrMemoryResource* scratch)
    : _stream(stream), _scratch(PmrAllocator(scratch)) {
  const auto start = stream.tellg();
  if (start != std::istream::pos_type(-1)) {
    stream.seekg(0, std::ios::end);
    const auto end = stream.tellg();
    stream.seekg(start);
    if (end != std::istream::pos_type(-1) && end >= start) {
      _remaining = static_cast<size_t>(end - start);
      _sized = true;
    }
  }
}

// What was read from the stream buffer's get area leaves the stream, so the stream stands just after the
// bytes read (as with any reader) when the archive goes.
BinaryInputArchive::~BinaryInputArchive() { commit(); }

void BinaryInputArchive::commit() {
  if (_windowStart == nullptr) return;
  size_t used = static_cast<size_t>(_pos - _windowStart);
  while (used > 0) {
    const int step = used > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(used);
    GetArea::bump(_source, step);
    used -= static_cast<size_t>(step);
  }
  _windowStart = _pos;
}

bool BinaryInputArchive::refill() {
  commit();
  _windowStart = nullptr;
  _pos = _end = nullptr;
  if (_source == nullptr) _source = _stream.rdbuf();
  if (_source == nullptr) return false;
  // sgetc refills the get area when it is used up and leaves the next byte in it.
  if (std::streambuf::traits_type::eq_int_type(_source->sgetc(), std::streambuf::traits_type::eof())) return false;
  const char* next = GetArea::next(_source);
  const char* end = GetArea::end(_source);
  if (next == nullptr || next >= end) return true;  // no get area: the caller reads through sgetn
  _pos = _windowStart = next;
  _end = end;
  return true;
}

void BinaryInputArchive::readSlow(char* out, size_t size) {
  while (size > 0) {
    if (_pos == _end) {
      if (!refill()) loadFailed();
      if (_pos == _end) {
        // A stream buffer without a get area: large reads go straight to the target, small ones through
        // blocks of our own.
        if (size >= sizeof(_buffer)) {
          if (_source->sgetn(out, static_cast<std::streamsize>(size)) != static_cast<std::streamsize>(size)) {
            loadFailed();
          }
          return;
        }
        size_t want = sizeof(_buffer);
        if (_sized && _remaining + size < want) want = _remaining + size;  // this read's own bytes included
        const std::streamsize got = _source->sgetn(_buffer, static_cast<std::streamsize>(want));
        if (got <= 0) loadFailed();
        _pos = _buffer;
        _end = _buffer + got;
      }
    }
    const size_t take = std::min(size, static_cast<size_t>(_end - _pos));
    std::memcpy(out, _pos, take);
    _pos += take;
    out += take;
    size -= take;
  }
}

void BinaryInputArchive::relimit() noexcept {
  if (!_sized) {
    _limit = _end;
    return;
  }
  const size_t inWindow = static_cast<size_t>(_end - _pos);
  const size_t take = inWindow < _remaining ? inWindow : _remaining;
  _limit = _pos + take;
  _remaining -= take;
}

void BinaryInputArchive::readBytes(char* out, size_t size) {
  // From here on _remaining counts every byte after _pos, as the slow path expects.
  if (_sized) _remaining += static_cast<size_t>(_limit - _pos);
  _limit = _pos;
  if (size > _remaining) {
    _remaining = 0;
    loadFailed();
  }
  if (_sized) _remaining -= size;
  if (static_cast<size_t>(_end - _pos) >= size) {
    if (size != 0) std::memcpy(out, _pos, size);
    _pos += size;
    relimit();
    return;
  }
  try {
    readSlow(out, size);
  } catch (...) {
    _limit = _pos;  // nothing more to read in place after a failure
    _remaining = 0;
    throw;
  }
  relimit();
}

bool BinaryInputArchive::readBool() {
  char c = 0;
  readBytes(&c, 1);
  return c != 0;
}

double BinaryInputArchive::readNumberSlow() {
  double v = 0;
  readBytes(reinterpret_cast<char*>(&v), sizeof(v));
  return v;
}

double BinaryInputArchive::swapBytes(double v) {
  unsigned char bytes[8];
  std::memcpy(bytes, &v, 8);
  for (int i = 0; i < 4; ++i) std::swap(bytes[i], bytes[7 - i]);
  std::memcpy(&v, bytes, 8);
  return v;
}

std::string_view BinaryInputArchive::readString() { return readStringBody(toLayoutLength(readNumber())); }

std::string_view BinaryInputArchive::readStringBody(uint64_t length) {
  // Checked before the scratch string grows: a length the blob cannot hold is a short blob.
  if (length > remaining()) loadFailed();
  _scratch.resize(static_cast<size_t>(length));
  readBytes(_scratch.data(), static_cast<size_t>(length));
  return {_scratch.data(), _scratch.size()};
}

namespace {

// The fewest bytes one element of each list can take in the blob: a count that promises more elements than
// the remaining bytes can hold fails before anything is reserved for it.
constexpr size_t kNumber = 8;
constexpr size_t kMinVertex = 6 * kNumber;           // kind, parent, name, value, set count, one payload count
constexpr size_t kMinString = kNumber;               // the length
constexpr size_t kMinPair = 2 * kNumber;             // key and value (a name and a number, or two numbers)
constexpr size_t kMinSetMapEntry = 9 * kNumber;      // level, four numbers, four counts
constexpr size_t kMinSetLayoutEntry = 8 * kNumber;   // level, four numbers, three counts
constexpr size_t kMinBlock = 5 * kNumber;            // four numbers and the entry count
constexpr size_t kMinEntry = 3 * kNumber;
constexpr size_t kMinUniformBlock = 6 * kNumber;     // key, set, binding, name, member count, count
constexpr size_t kMinUniform = 3 * kNumber;
constexpr size_t kMinBinding = 4 * kNumber;
constexpr size_t kMinSetMap = kNumber;               // its count
constexpr size_t kMinProgramLayout = 2 * kNumber;    // two counts
constexpr size_t kMinLevelTable = 2 * kNumber;       // level and count

// Generic over the archive: with the binary archive (final) every read is a direct, inlinable call.
template <typename Archive>
class Loader {
 public:
  Loader(Archive& ar, LayoutGraphData& g) : _ar(ar), _g(g), _alloc(g.get_allocator()) {}

  void run() {
    const uint32_t vertexCount = count(kMinVertex);
    number();  // carried by the blob, unused
    _g.reserveVertices(vertexCount);
    const uint32_t stageCount = u32();
    const uint32_t phaseCount = u32();
    // These two only reserve: more or fewer payloads than announced are accepted, so a count beyond what
    // the bytes can hold is reserved only as far as they can.
    const size_t fit = _ar.remaining() / kMinVertex;
    _g.stages.reserve(static_cast<size_t>(stageCount) < fit ? stageCount : fit);
    _g.phases.reserve(static_cast<size_t>(phaseCount) < fit ? phaseCount : fit);

    for (uint32_t i = 0; i < vertexCount; ++i) readVertex();

    const uint32_t nameCount = count(kMinString);
    _g.descriptorNames.resize(nameCount);
    for (auto& name : _g.descriptorNames) assign(name, text());
    readNameTable(_g.descriptorIndex);
    readNameTable(_g.constantIndex);
    readNameTable(_g.shaderNameIndex);
    readNamedLayouts();
  }

 private:
#if defined(__GNUC__)
#define QN_LOADER_INLINE __attribute__((always_inline)) inline
#else
#define QN_LOADER_INLINE inline
#endif
  // The per-value reads are the loader's inner loop: kept inline.
  QN_LOADER_INLINE double number() {
    if constexpr (std::is_same_v<Archive, BinaryInputArchive>) {
      return _ar.nextNumber();
    } else {
      return _ar.readNumber();
    }
  }
  QN_LOADER_INLINE std::string_view text() {
    if constexpr (std::is_same_v<Archive, BinaryInputArchive>) {
      return _ar.nextString();
    } else {
      return _ar.readString();
    }
  }
  QN_LOADER_INLINE uint32_t u32() { return toLayoutU32(number()); }
  QN_LOADER_INLINE int32_t i32() { return toLayoutI32(number()); }
  QN_LOADER_INLINE uint32_t count(size_t minElementBytes) { return checkedCount(number(), minElementBytes); }
  QN_LOADER_INLINE uint32_t checkedCount(double v, size_t minElementBytes) {
    const uint32_t n = toLayoutU32(v);
    if (static_cast<uint64_t>(n) * minElementBytes > _ar.remaining()) loadFailed();
    return n;
  }
  // A run of n records of K numbers each, handed to f(i, numbers): with the binary archive and the run whole
  // in its window, decoded straight from the bytes after one bound check; otherwise read number by number.
  template <size_t K, typename F>
  QN_LOADER_INLINE void readRun(uint32_t n, F&& f) {
    if constexpr (std::is_same_v<Archive, BinaryInputArchive>) {
      if (const char* p = _ar.nextSpan(static_cast<size_t>(n) * K * kNumber)) {
        for (uint32_t i = 0; i < n; ++i, p += K * kNumber) {
          double v[K];
          for (size_t k = 0; k < K; ++k) v[k] = BinaryInputArchive::numberAt(p + k * kNumber);
          f(i, v);
        }
        return;
      }
    }
    for (uint32_t i = 0; i < n; ++i) {
      double v[K];
      for (size_t k = 0; k < K; ++k) v[k] = number();
      f(i, v);
    }
  }
  // The K numbers of a record's fixed head, handed to f(numbers) as a run of one (one bound check when they
  // lie whole in the window).
  template <size_t K, typename F>
  QN_LOADER_INLINE void readHead(F&& f) {
    double v[K];
    if (!headInPlace(v, std::make_index_sequence<K>())) {
      for (size_t k = 0; k < K; ++k) v[k] = number();
    }
    f(static_cast<const double*>(v));
  }
  template <size_t K, size_t... I>
  QN_LOADER_INLINE bool headInPlace(double (&v)[K], std::index_sequence<I...>) {
    if constexpr (std::is_same_v<Archive, BinaryInputArchive>) {
      if (const char* p = _ar.nextSpan(K * kNumber)) {
        ((v[I] = BinaryInputArchive::numberAt(p + I * kNumber)), ...);
        return true;
      }
    }
    return false;
  }
  // resize(n). Boost's resize of a vector without the room takes its general insertion path (growth policy,
  // range proxy, relocation), which on the descriptor blocks and their entry lists alone cost 4% of the
  // loader's instructions; reserved first, the resize is a plain fill of storage already there.
  template <typename Vector>
  QN_LOADER_INLINE static void sized(Vector& v, size_t n) {
    v.reserve(n);
    v.resize(n);
  }
  static void assign(PmrString& to, std::string_view from) { to.assign(from.data(), from.size()); }
  // Into a string that is still empty: one library call, no temporary to build, move and destroy. An append
  // (which copies, then sets the length) rather than an assign (which also works out overlaps and moves
  // what follows), a third of the instructions.
  static void assignName(std::string& to, std::string_view from) {
    to.clear();
    to.append(from.data(), from.size());
  }
  PmrString string() {
    const std::string_view s = text();
    return PmrString(s.data(), s.size(), _alloc);
  }

  void readVertex() {
    const uint32_t kind = u32();
    const uint32_t parent = u32();
    const std::string_view name = text();
    _name.assign(name.data(), name.size());
    const int32_t value = i32();
    DescriptorSetMap sets(_alloc);
    readSetMap(sets);
    const auto id = _g.numVertices();
    if (kind > 1) loadFailed();
    // A parent must name an earlier vertex: anything else would link a vertex that does not exist yet, or
    // the vertex to itself.
    if (parent != kNullVertex && parent >= id) loadFailed();
    if (kind == 0) {
      LayoutStageRecord stage(_alloc);
      const uint32_t n = count(kMinPair);
      stage.stageTable.reserve(n);
      readRun<2>(n, [&](uint32_t, const double* v) { stage.stageTable.emplace(toLayoutU32(v[0]), toLayoutU32(v[1])); });
      addLayoutVertex(std::move(stage), _name, value, std::move(sets), _g, parent);
    } else {
      LayoutPhaseRecord phase(_alloc);
      assign(phase.text, text());
      const uint32_t programCount = count(kMinSetMap);
      phase.programs.resize(programCount);
      for (auto& program : phase.programs) readSetMap(program.sets);
      const uint32_t indexCount = count(kMinPair);
      for (uint32_t i = 0; i < indexCount; ++i) {
        PmrString key = string();
        const uint32_t index = u32();
        // Every program index names a program of the same phase; the program library relies on it.
        if (index >= programCount) loadFailed();
        phase.programIndex.try_emplace(std::move(key), index);
      }
      addLayoutVertex(std::move(phase), _name, value, std::move(sets), _g, parent);
    }
  }

  void readSetMap(DescriptorSetMap& out) {
    const uint32_t n = count(kMinSetMapEntry);
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t level = i32();
      // Filled in place: a record whose blob fails half-way goes with the whole local map; a record under a
      // level already taken is read into a scratch record and dropped.
      auto [it, inserted] = out.try_emplace(level);
      std::optional<DescriptorSetRecord> dropped;
      DescriptorSetRecord& record = inserted ? it->second : dropped.emplace(_alloc);
      readSetLayout(record.layout);
      const uint32_t bindingCount = count(kMinBinding);
      auto& bindings = record.layoutInfo.bindings;
      bindings.resize(bindingCount);
      readRun<4>(bindingCount, [&](uint32_t b, const double* v) {
        auto& binding = bindings[b];
        binding.binding = toLayoutU32(v[0]);
        binding.descriptorType = static_cast<gfx::DescriptorType>(toLayoutU32(v[1]));
        binding.count = toLayoutU32(v[2]);
        binding.stageFlags = static_cast<gfx::ShaderStageFlags>(toLayoutU32(v[3]));
      });
    }
  }

  void readSetLayout(SetLayoutRecord& layout) {
    uint32_t blockCount = 0;
    readHead<5>([&](const double* v) {
      layout.slot = toLayoutU32(v[0]);
      layout.capacity = toLayoutU32(v[1]);
      layout.uniformBufferCount = toLayoutU32(v[2]);
      layout.samplerTextureCount = toLayoutU32(v[3]);
      blockCount = checkedCount(v[4], kMinBlock);
    });
    sized(layout.blocks, blockCount);
    for (auto& block : layout.blocks) {
      uint32_t entryCount = 0;
      readHead<5>([&](const double* v) {
        block.typeOrder = toLayoutI32(v[0]);
        block.visibility = toLayoutU32(v[1]);
        block.offset = toLayoutU32(v[2]);
        block.capacity = toLayoutU32(v[3]);
        entryCount = checkedCount(v[4], kMinEntry);
      });
      sized(block.entries, entryCount);
      DescriptorEntry* entries = block.entries.data();
      readRun<3>(entryCount, [&](uint32_t e, const double* v) {
        entries[e].descriptorId = toLayoutU32(v[0]);
        entries[e].type = static_cast<gfx::Type>(toLayoutU32(v[1]));
        entries[e].count = toLayoutU32(v[2]);
      });
    }
    readUniformBlocks(layout.uniformBlocks, count(kMinUniformBlock));
    readBindingMap(layout.bindingMap, count(kMinPair));
  }

  // A set's uniform blocks, listed in key order by the writers: read into the map's own array and adopted
  // whole when ordered and unique; otherwise entered one by one, the first of a repeated key winning. The
  // record is discarded whole if the blob fails before it is complete.
  void readUniformBlocks(PmrFlatMap<uint32_t, gfx::UniformBlock>& map, uint32_t n) {
    typename PmrFlatMap<uint32_t, gfx::UniformBlock>::sequence_type blocks(map.get_allocator());
    blocks.reserve(n);
    bool ordered = true;
    for (uint32_t i = 0; i < n; ++i) {
      // Built where it stays: no temporary block, no string moved or assigned over.
      auto& entry = blocks.emplace_back();
      gfx::UniformBlock& block = entry.second;
      readHead<3>([&](const double* v) {
        entry.first = toLayoutU32(v[0]);
        block.set = toLayoutU32(v[1]);
        block.binding = toLayoutU32(v[2]);
      });
      if (blocks.size() > 1 && !(blocks[blocks.size() - 2].first < entry.first)) ordered = false;
      assignName(block.name, text());
      const uint32_t memberCount = count(kMinUniform);
      block.members.resize(memberCount);
      for (gfx::Uniform& member : block.members) {
        assignName(member.name, text());
        readHead<2>([&](const double* v) {
          member.type = static_cast<gfx::Type>(toLayoutU32(v[0]));
          member.count = toLayoutU32(v[1]);
        });
      }
      block.count = u32();
    }
    if (ordered && map.empty()) {
      map.adopt_sequence(boost::container::ordered_unique_range, std::move(blocks));
      return;
    }
    for (auto& entry : blocks) map.try_emplace(entry.first, std::move(entry.second));
  }

  // Blobs list the ids in order: read into the map's own storage and adopted whole when they are ordered and
  // unique; otherwise inserted one by one as before (the first of a repeated id wins).
  void readBindingMap(PmrFlatMap<uint32_t, uint32_t>& map, uint32_t n) {
    if (!map.empty()) {
      map.reserve(map.size() + n);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t id = u32();
        const uint32_t binding = u32();
        map.try_emplace(id, binding);
      }
      return;
    }
    auto pairs = map.extract_sequence();
    pairs.clear();
    sized(pairs, n);
    auto* out = pairs.data();
    bool ordered = true;
    uint32_t previous = 0;
    readRun<2>(n, [&](uint32_t i, const double* v) {
      const uint32_t id = toLayoutU32(v[0]);
      if (i > 0 && !(previous < id)) ordered = false;
      previous = id;
      out[i].first = id;
      out[i].second = toLayoutU32(v[1]);
    });
    if (ordered) {
      map.adopt_sequence(boost::container::ordered_unique_range, std::move(pairs));
      return;
    }
    for (const auto& p : pairs) map.try_emplace(p.first, p.second);
  }

  // Name tables run to thousands of entries in blob order. The names' bytes are gathered into one scratch
  // buffer and small records (where, how long, value) are sorted by name, ties kept in blob order, and
  // stripped of later duplicates; each name then becomes a string once, right in the table's own array,
  // which is adopted whole instead of filled by one shifting insert each. Blobs written from a sorted table
  // need no sort.
  void readNameTable(PmrFlatStringMap<uint32_t>& table) {
    const uint32_t n = count(kMinPair);
    _names.clear();
    _nameBytes.clear();
    _names.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      const std::string_view name = text();
      _names.push_back(NameRecord{prefixKey(name), _nameBytes.size(), name.size(), 0});
      _nameBytes.append(name.data(), name.size());
      _names.back().value = u32();
    }
    const char* bytes = _nameBytes.data();
    const auto view = [bytes](const NameRecord& r) { return std::string_view(bytes + r.offset, r.length); };
    // Most names differ in their first 8 bytes, which the prefix keys order alone. The offset grows with the
    // blob position: as the last key it keeps equal names in blob order.
    const auto byName = [&view](const NameRecord& a, const NameRecord& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      const std::string_view x = view(a);
      const std::string_view y = view(b);
      if (textLess(x, y)) return true;
      return a.offset < b.offset && sameText(x, y);
    };
    const auto sameName = [&view](const NameRecord& a, const NameRecord& b) { return sameText(view(a), view(b)); };
    if (!std::is_sorted(_names.begin(), _names.end(), byName)) std::sort(_names.begin(), _names.end(), byName);
    _names.erase(std::unique(_names.begin(), _names.end(), sameName), _names.end());
    if (table.empty()) {
      auto entries = table.extract_sequence();
      entries.clear();
      entries.reserve(_names.size());
      for (const NameRecord& r : _names) {
        auto& entry = entries.emplace_back();
        entry.first.assign(bytes + r.offset, bytes + r.offset + r.length);
        entry.second = r.value;
      }
      table.adopt_sequence(boost::container::ordered_unique_range, std::move(entries));
    } else {
      table.reserve(table.size() + _names.size());
      for (const NameRecord& r : _names) table.try_emplace(PmrString(bytes + r.offset, r.length, _alloc), r.value);
    }
  }

  void readNamedLayouts() {
    const uint32_t n = count(kMinPair);
    _g.namedLayouts.reserve(_g.namedLayouts.size() + n);
    for (uint32_t i = 0; i < n; ++i) {
      PmrString outerName = string();
      PmrStringMap<PmrVector<ProgramLayoutRecord>> inner(_alloc);
      const uint32_t innerCount = count(kMinPair);
      for (uint32_t j = 0; j < innerCount; ++j) {
        PmrString innerName = string();
        PmrVector<ProgramLayoutRecord> records(_alloc);
        const uint32_t recordCount = count(kMinProgramLayout);
        records.resize(recordCount);
        for (auto& record : records) readProgramLayout(record);
        inner.try_emplace(std::move(innerName), std::move(records));
      }
      _g.namedLayouts.try_emplace(std::move(outerName), std::move(inner));
    }
  }

  void readProgramLayout(ProgramLayoutRecord& record) {
    const uint32_t setCount = count(kMinSetLayoutEntry);
    for (uint32_t i = 0; i < setCount; ++i) {
      const int32_t level = i32();
      SetLayoutRecord layout(_alloc);
      readSetLayout(layout);
      record.setLayouts.try_emplace(level, std::move(layout));
    }
    const uint32_t tableCount = count(kMinLevelTable);
    for (uint32_t i = 0; i < tableCount; ++i) {
      const int32_t level = i32();
      PmrFlatMap<uint32_t, uint32_t> table(_alloc);
      const uint32_t pairCount = count(kMinPair);
      table.reserve(pairCount);
      readRun<2>(pairCount, [&](uint32_t, const double* v) {
        table.try_emplace(table.cend(), toLayoutU32(v[0]), toLayoutU32(v[1]));
      });
      record.levelTables.try_emplace(level, std::move(table));
    }
  }

  Archive& _ar;
  LayoutGraphData& _g;
  PmrAllocator _alloc;
  std::string _name;
  // The first 8 bytes of a name (zeros past its end) as a number whose order is theirs: two names whose keys
  // differ are in the order of their keys (a name that is a prefix of the other has zeros where the other
  // has its next bytes); equal keys leave the order to the whole names.
  static uint64_t prefixKey(std::string_view name) noexcept {
    unsigned char bytes[8] = {};
    if (!name.empty()) std::memcpy(bytes, name.data(), name.size() < 8 ? name.size() : 8);
    uint64_t key = 0;
    for (unsigned char b : bytes) key = (key << 8) | b;
    return key;
  }
  struct NameRecord {
    uint64_t prefix;
    size_t offset;
    size_t length;
    uint32_t value;
  };
  // Scratch of the name tables, kept from one table to the next.
  std::vector<NameRecord> _names;
  std::string _nameBytes;
};

}  // namespace

void loadLayoutGraph(InputArchive& ar, LayoutGraphData& g) {
  if (auto* binary = dynamic_cast<BinaryInputArchive*>(&ar)) {
    Loader<BinaryInputArchive>(*binary, g).run();
  } else {
    Loader<InputArchive>(ar, g).run();
  }
}

}  // namespace render
}  // namespace qn
