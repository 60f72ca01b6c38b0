#pragma once
// Shader macro records: a macro's value (nothing, an integer, a bool or a string) keyed by its name.
//
// A record carries a revision, a stamp of its entries: every change takes a new one from a process-wide
// counter, a copy takes its source's, and a new empty record has 0. Two records with the same revision
// therefore hold the same entries, which lets work derived from a record (the render-graph library merging
// the pipeline's macros into a caller's record on every request) be skipped while neither record changed.
// For that to be exact no change may bypass the stamp: iterators are read-only, `operator[]` hands out a
// slot whose assignments go through the record, and entries are otherwise changed only by members here.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <boost/variant2/variant.hpp>

namespace qn {

using MacroValue = boost::variant2::variant<boost::variant2::monostate, int32_t, bool, std::string>;

class MacroRecord {
  using Map = std::unordered_map<std::string, MacroValue>;

 public:
  using key_type = Map::key_type;
  using mapped_type = Map::mapped_type;
  using value_type = Map::value_type;
  using size_type = Map::size_type;
  using difference_type = Map::difference_type;
  using hasher = Map::hasher;
  using key_equal = Map::key_equal;
  using const_iterator = Map::const_iterator;
  using iterator = Map::const_iterator;  // entries change only through the record
  using reference = const value_type&;
  using const_reference = const value_type&;

  // One entry's value as `operator[]` hands it out: reads see the value, assignments change it through
  // the record (a new revision when the value differs).
  class Slot {
   public:
    template <class V, class = std::enable_if_t<!std::is_same_v<std::decay_t<V>, Slot>>>
    Slot& operator=(V&& value) {
      _owner->store(*_value, MacroValue(std::forward<V>(value)));
      return *this;
    }
    Slot& operator=(const Slot& other) {
      _owner->store(*_value, MacroValue(*other._value));
      return *this;
    }
    Slot(const Slot&) = default;

    operator const MacroValue&() const noexcept { return *_value; }  // NOLINT(google-explicit-constructor)
    const MacroValue& value() const noexcept { return *_value; }
    std::size_t index() const noexcept { return _value->index(); }

    friend bool operator==(const Slot& a, const MacroValue& b) { return *a._value == b; }
    friend bool operator==(const MacroValue& a, const Slot& b) { return a == *b._value; }
    friend bool operator!=(const Slot& a, const MacroValue& b) { return !(*a._value == b); }
    friend bool operator!=(const MacroValue& a, const Slot& b) { return !(a == *b._value); }

   private:
    friend class MacroRecord;
    Slot(MacroRecord* owner, MacroValue* value) noexcept : _owner(owner), _value(value) {}
    MacroRecord* _owner;
    MacroValue* _value;
  };

  MacroRecord() = default;
  MacroRecord(std::initializer_list<value_type> entries) : _map(entries) { touchIfAny(); }
  template <class It>
  MacroRecord(It first, It last) : _map(first, last) {
    touchIfAny();
  }
  // A copy holds the same entries, so it keeps the revision and what was merged into it.
  MacroRecord(const MacroRecord&) = default;
  MacroRecord& operator=(const MacroRecord&) = default;
  MacroRecord(MacroRecord&& other) noexcept
      : _map(std::move(other._map)),
        _revision(other._revision),
        _mergedAt(other._mergedAt),
        _mergedSource(other._mergedSource) {
    other.resetToEmpty();
  }
  MacroRecord& operator=(MacroRecord&& other) noexcept {
    if (this != &other) {
      _map = std::move(other._map);
      _revision = other._revision;
      _mergedAt = other._mergedAt;
      _mergedSource = other._mergedSource;
      other.resetToEmpty();
    }
    return *this;
  }
  MacroRecord& operator=(std::initializer_list<value_type> entries) {
    _map = entries;
    touch();
    return *this;
  }

  // ---- reading
  const_iterator begin() const noexcept { return _map.begin(); }
  const_iterator end() const noexcept { return _map.end(); }
  const_iterator cbegin() const noexcept { return _map.cbegin(); }
  const_iterator cend() const noexcept { return _map.cend(); }
  size_type size() const noexcept { return _map.size(); }
  bool empty() const noexcept { return _map.empty(); }
  const_iterator find(const key_type& key) const { return _map.find(key); }
  size_type count(const key_type& key) const { return _map.count(key); }
  const MacroValue& at(const key_type& key) const { return _map.at(key); }
  size_type bucket_count() const noexcept { return _map.bucket_count(); }

  friend bool operator==(const MacroRecord& a, const MacroRecord& b) {
    return a._revision == b._revision || a._map == b._map;
  }
  friend bool operator!=(const MacroRecord& a, const MacroRecord& b) { return !(a == b); }

  // ---- changing (each moves the revision when the entries change)
  Slot operator[](const key_type& key) { return slotOf(_map.try_emplace(key)); }
  Slot operator[](key_type&& key) { return slotOf(_map.try_emplace(std::move(key))); }

  template <class... Args>
  std::pair<const_iterator, bool> emplace(Args&&... args) {
    return inserted(_map.emplace(std::forward<Args>(args)...));
  }
  template <class... Args>
  std::pair<const_iterator, bool> try_emplace(const key_type& key, Args&&... args) {
    return inserted(_map.try_emplace(key, std::forward<Args>(args)...));
  }
  template <class... Args>
  std::pair<const_iterator, bool> try_emplace(key_type&& key, Args&&... args) {
    return inserted(_map.try_emplace(std::move(key), std::forward<Args>(args)...));
  }
  std::pair<const_iterator, bool> insert(const value_type& entry) { return inserted(_map.insert(entry)); }
  std::pair<const_iterator, bool> insert(value_type&& entry) { return inserted(_map.insert(std::move(entry))); }
  template <class It>
  void insert(It first, It last) {
    const size_type before = _map.size();
    _map.insert(first, last);
    if (_map.size() != before) touch();
  }
  void insert(std::initializer_list<value_type> entries) { insert(entries.begin(), entries.end()); }
  template <class V>
  std::pair<const_iterator, bool> insert_or_assign(const key_type& key, V&& value) {
    auto result = _map.try_emplace(key);
    store(result.first->second, MacroValue(std::forward<V>(value)), result.second);
    return {result.first, result.second};
  }
  template <class V>
  std::pair<const_iterator, bool> insert_or_assign(key_type&& key, V&& value) {
    auto result = _map.try_emplace(std::move(key));
    store(result.first->second, MacroValue(std::forward<V>(value)), result.second);
    return {result.first, result.second};
  }
  // Sets the value of the entry at `pos` (a found entry, for callers that walked the record).
  template <class V>
  void setValue(const_iterator pos, V&& value) {
    auto it = _map.erase(pos, pos);  // the same entry, writable
    store(it->second, MacroValue(std::forward<V>(value)));
  }

  size_type erase(const key_type& key) {
    const size_type n = _map.erase(key);
    if (n != 0) touch();
    return n;
  }
  const_iterator erase(const_iterator pos) {
    touch();
    return _map.erase(pos);
  }
  const_iterator erase(const_iterator first, const_iterator last) {
    if (first != last) touch();
    return _map.erase(first, last);
  }
  void clear() noexcept {
    if (_map.empty()) return;
    _map.clear();
    touch();
  }
  // Bucket tuning: the entries stay as they are.
  void reserve(size_type count) { _map.reserve(count); }
  void rehash(size_type count) { _map.rehash(count); }
  float load_factor() const noexcept { return _map.load_factor(); }
  float max_load_factor() const noexcept { return _map.max_load_factor(); }
  void max_load_factor(float factor) { _map.max_load_factor(factor); }
  void swap(MacroRecord& other) noexcept {
    _map.swap(other._map);
    std::swap(_revision, other._revision);
    std::swap(_mergedAt, other._mergedAt);
    std::swap(_mergedSource, other._mergedSource);
  }
  friend void swap(MacroRecord& a, MacroRecord& b) noexcept { a.swap(b); }

  // ---- revisions
  uint64_t revision() const noexcept { return _revision; }
  // Remembers that the entries now hold `source`'s entries merged in; `holdsMerged(source)` answers true
  // until this record or `source` changes (or `source` is another record with other entries).
  void noteMerged(const MacroRecord& source) noexcept {
    _mergedAt = _revision;
    _mergedSource = source._revision;
  }
  bool holdsMerged(const MacroRecord& source) const noexcept {
    return _mergedAt == _revision && _mergedSource == source._revision;
  }

 private:
  static uint64_t nextRevision() noexcept {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  void touch() noexcept { _revision = nextRevision(); }
  void touchIfAny() noexcept {
    if (!_map.empty()) touch();
  }
  void resetToEmpty() noexcept {
    _map.clear();
    _revision = 0;
    _mergedAt = 0;
    _mergedSource = 0;
  }
  void store(MacroValue& slot, MacroValue&& value, bool fresh = false) {
    if (!fresh && slot == value) return;
    slot = std::move(value);
    touch();
  }
  Slot slotOf(std::pair<Map::iterator, bool> result) noexcept {
    if (result.second) touch();
    return Slot(this, &result.first->second);
  }
  std::pair<const_iterator, bool> inserted(std::pair<Map::iterator, bool> result) noexcept {
    if (result.second) touch();
    return {result.first, result.second};
  }

  Map _map;
  uint64_t _revision{0};
  uint64_t _mergedAt{0};
  uint64_t _mergedSource{0};
};

}  // namespace qn
