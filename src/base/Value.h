#pragma once
// The bridge value: the dynamic value of command arguments and answer messages.
// null, boolean, signed and unsigned 64-bit integers, double, string, raw bytes,
// array and an insertion-ordered dictionary with string keys. Booleans stay distinct
// from numbers. Values are plain value types: copying a container copies its contents.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace odl {

class Value;
using Bytes = std::vector<std::uint8_t>;
using Array = std::vector<Value>;

// Dictionary with string keys that keeps insertion order. Setting an existing key replaces
// its value in place. Small dictionaries (most bridge messages) are searched linearly; from
// kIndexedFrom entries on, a hash index from key hash to position makes insertion and
// lookup constant on average, so a page's 100,000-key object costs no quadratic time.
// Keys must not be changed through the mutable iterators.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;
  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The string stored at `key`; nothing when the key is absent or holds another kind.
  std::optional<std::string> stringAt(std::string_view key) const;
  void set(std::string key, Value value);
  bool erase(std::string_view key);
  // Defined after Value: the entries' type must be complete where these are compiled.
  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t n);

  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;
  std::vector<Entry>::iterator begin();
  std::vector<Entry>::iterator end();

  bool operator==(const Dictionary& other) const;  // order-insensitive

  static constexpr std::size_t kIndexedFrom = 16;

 private:
  std::size_t position(std::string_view key) const;  // size() when absent
  void rebuildIndex();
  std::vector<Entry> entries_;
  std::unordered_multimap<std::size_t, std::size_t> index_;  // key hash -> position
};

class Value {
 public:
  enum class Kind { Null, Bool, Int, UInt, Double, String, Bytes, Array, Dictionary };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned u) : v_(static_cast<std::int64_t>(u)) {}
  Value(unsigned long u) : v_(static_cast<std::uint64_t>(u)) {}
  Value(unsigned long long u) : v_(static_cast<std::uint64_t>(u)) {}
  Value(double d) : v_(d) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Bytes b) : v_(std::move(b)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dictionary d) : v_(std::move(d)) {}

  // Copies and destroys nested containers with an explicit stack, so depth costs no call
  // stack.
  Value(const Value& other);
  Value(Value&&) noexcept = default;
  Value& operator=(const Value& other);
  Value& operator=(Value&&) noexcept = default;
  ~Value();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isString() const { return kind() == Kind::String; }
  bool isBytes() const { return kind() == Kind::Bytes; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isDictionary() const { return kind() == Kind::Dictionary; }
  // Int, UInt or Double (never Bool).
  bool isNumber() const {
    return kind() == Kind::Int || kind() == Kind::UInt || kind() == Kind::Double;
  }

  // Typed access; each asserts nothing and returns the fallback when the kind differs.
  bool asBool(bool fallback = false) const;
  std::int64_t asInt(std::int64_t fallback = 0) const;  // any number, truncated
  std::uint64_t asUInt(std::uint64_t fallback = 0) const;
  double asDouble(double fallback = 0) const;  // any number
  const std::string& asString() const;         // empty string when not a string
  const Bytes& asBytes() const;
  const Array& asArray() const;
  const Dictionary& asDictionary() const;
  Array& mutableArray();            // converts a non-array to an empty array first
  Dictionary& mutableDictionary();  // converts a non-dictionary to an empty dictionary first

  // Dictionary member lookup: nullptr when not a dictionary or no such key.
  const Value* get(std::string_view key) const;
  // Array element: nullptr when not an array or out of range.
  const Value* at(std::size_t index) const;

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

  const char* kindName() const;

 private:
  // Moves the elements of a container into `out`, leaving the container empty.
  // Moves the children holding containers of their own to `out` (what is left is destroyed
  // one level deep).
  void moveDeepChildrenInto(std::vector<Value>& out);
  bool hasNestedContainer() const;
  // Equal kinds and scalars, or containers of equal size (their elements not compared).
  bool shallowEquals(const Value& other) const;
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Bytes, Array,
               Dictionary>
      v_;
};

inline std::size_t Dictionary::size() const {
  return entries_.size();
}
inline bool Dictionary::empty() const {
  return entries_.empty();
}
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::begin() const {
  return entries_.begin();
}
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::end() const {
  return entries_.end();
}
inline std::vector<Dictionary::Entry>::iterator Dictionary::begin() {
  return entries_.begin();
}
inline std::vector<Dictionary::Entry>::iterator Dictionary::end() {
  return entries_.end();
}

}  // namespace odl
