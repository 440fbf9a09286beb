/*
 * Implements a tagged value that can nest arrays and dictionaries, and the insertion-ordered
 * dictionary it uses. A dictionary keeps its entries in one sequence and, once it has kIndexedFrom
 * of them, a hash index of their positions, so inserts and erases must keep the two in step.
 * Destroying, copying and comparing values run on explicit work lists instead of recursion, so
 * deep nesting costs heap rather than call stack. Typed reads of the wrong kind return a fallback,
 * a shared empty object or nullptr.
 */
#include "base/Value.h"

#include <algorithm>
#include <functional>

namespace odl {
namespace {
// The reference-returning accessors hand these out for a value of another kind, so they must
// outlive the call.
const std::string kEmptyString;
const Bytes kEmptyBytes;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
}  // namespace

// Going through set() means a repeated key keeps its first position and takes its last value.
Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  reserve(entries.size());
  for (const auto& entry : entries) set(entry.first, entry.second);
}

void Dictionary::reserve(std::size_t n) {
  entries_.reserve(n);
  // Reserving leaves index_ empty, so lookups still scan until enough entries are really present.
  if (n >= kIndexedFrom) index_.reserve(n);
}

// Returns entries_.size() when the key is missing. An empty index_ means the dictionary is small
// and is scanned instead.
std::size_t Dictionary::position(std::string_view key) const {
  if (index_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) return i;
    }
    return entries_.size();
  }
  const auto [first, last] = index_.equal_range(std::hash<std::string_view>{}(key));
  for (auto it = first; it != last; ++it) {
    // Different keys can share a hash, so the stored key decides.
    if (entries_[it->second].first == key) return it->second;
  }
  return entries_.size();
}

void Dictionary::rebuildIndex() {
  index_.clear();
  // Leaving the index empty here switches a dictionary that shrank below the threshold back to
  // scanning.
  if (entries_.size() < kIndexedFrom) return;
  index_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    index_.emplace(std::hash<std::string_view>{}(entries_[i].first), i);
  }
}

const Value* Dictionary::find(std::string_view key) const {
  const std::size_t at = position(key);
  return at < entries_.size() ? &entries_[at].second : nullptr;
}

// A missing key and a value of another kind both give nullopt.
std::optional<std::string> Dictionary::stringAt(std::string_view key) const {
  const Value* value = find(key);
  return value && value->isString() ? std::optional(value->asString()) : std::nullopt;
}

// The pointer leads into entries_, so a later set() of a new key or an erase() can invalidate it.
Value* Dictionary::find(std::string_view key) {
  const std::size_t at = position(key);
  return at < entries_.size() ? &entries_[at].second : nullptr;
}

void Dictionary::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  // Hashed before the key is moved into the entry.
  const std::size_t hash = std::hash<std::string_view>{}(key);
  entries_.emplace_back(std::move(key), std::move(value));
  if (!index_.empty()) {
    index_.emplace(hash, entries_.size() - 1);
  } else if (entries_.size() >= kIndexedFrom) {
    // Reaching the threshold indexes all entries at once, including the one just added.
    rebuildIndex();
  }
}

bool Dictionary::erase(std::string_view key) {
  const std::size_t at = position(key);
  if (at >= entries_.size()) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
  if (!index_.empty()) rebuildIndex();  // positions after `at` moved
  return true;
}

bool Dictionary::operator==(const Dictionary& other) const {
  if (size() != other.size()) return false;
  // Keys are unique within a dictionary, so with equal sizes checking one direction is enough;
  // order does not matter.
  for (const auto& [key, value] : entries_) {
    const Value* theirs = other.find(key);
    if (theirs == nullptr || !(*theirs == value)) return false;
  }
  return true;
}

Value::~Value() {
  if (!hasNestedContainer()) return;  // the members' own destruction is one level deep
  // Deeper values are destroyed without recursion: each value taken off the list hands over
  // the children that themselves hold containers and is then destroyed one level deep.
  std::vector<Value> pending;
  moveDeepChildrenInto(pending);
  while (!pending.empty()) {
    // Moved out before the list grows again, since pushing its children may reallocate pending.
    // For [[[1]]] the outer value hands over [[1]], whose child [1] holds no container and is
    // destroyed in place.
    Value last = std::move(pending.back());
    pending.pop_back();
    last.moveDeepChildrenInto(pending);
  }
}

Value::Value(const Value& other) {
  if (!other.hasNestedContainer()) {
    v_ = other.v_;  // the elements' own copies are one level deep
    return;
  }
  // Each container is created at its final size before its elements are copied into it, so
  // the destinations on the stack never move.
  std::vector<std::pair<const Value*, Value*>> pending{{&other, this}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    if (!from->hasNestedContainer()) {
      to->v_ = from->v_;
    } else if (const auto* array = std::get_if<Array>(&from->v_)) {
      to->v_ = Array(array->size());
      auto& copy = std::get<Array>(to->v_);
      for (std::size_t i = 0; i < array->size(); ++i) pending.emplace_back(&(*array)[i], &copy[i]);
    } else {
      const auto& dictionary = std::get<Dictionary>(from->v_);
      Dictionary copy;
      copy.reserve(dictionary.size());
      // Null placeholders fix the number of entries first, so no later insertion can move the
      // slots being filled.
      for (const auto& entry : dictionary) copy.set(entry.first, Value());
      to->v_ = std::move(copy);
      // Slots are taken after the move into v_. Both dictionaries hold the same keys in the same
      // order, so stepping through them together pairs each value with its slot.
      auto target = std::get<Dictionary>(to->v_).begin();
      for (const auto& entry : dictionary) pending.emplace_back(&entry.second, &(target++)->second);
    }
  }
}

Value& Value::operator=(const Value& other) {
  // The copy is complete before the old content is released, so assigning a value one of its own
  // children works.
  if (this != &other) *this = Value(other);
  return *this;
}

// Looks one level down and ignores empty containers: [[1]] gives true, while [[]] and [1] give
// false.
bool Value::hasNestedContainer() const {
  const auto nonEmptyContainer = [](const Value& v) {
    return (v.isArray() && !v.asArray().empty()) || (v.isDictionary() && !v.asDictionary().empty());
  };
  if (const auto* a = std::get_if<Array>(&v_)) {
    return std::any_of(a->begin(), a->end(), nonEmptyContainer);
  }
  if (const auto* d = std::get_if<Dictionary>(&v_)) {
    return std::any_of(d->begin(), d->end(),
                       [&](const Dictionary::Entry& e) { return nonEmptyContainer(e.second); });
  }
  return false;
}

// Takes the children that would need more than one level of destruction; the others stay and die
// with their parent.
void Value::moveDeepChildrenInto(std::vector<Value>& out) {
  const auto take = [&out](Value& child) {
    if (child.hasNestedContainer()) out.push_back(std::move(child));
  };
  if (auto* a = std::get_if<Array>(&v_)) {
    std::for_each(a->begin(), a->end(), take);
  } else if (auto* d = std::get_if<Dictionary>(&v_)) {
    for (auto& entry : *d) take(entry.second);
  }
}

// There is no conversion from numbers: an integer 1 gives the fallback.
bool Value::asBool(bool fallback) const {
  if (const auto* b = std::get_if<bool>(&v_)) return *b;
  return fallback;
}

std::int64_t Value::asInt(std::int64_t fallback) const {
  switch (kind()) {
    case Kind::Int:
      return std::get<std::int64_t>(v_);
    case Kind::UInt:
      return static_cast<std::int64_t>(std::get<std::uint64_t>(v_));
    case Kind::Double: {
      const double d = std::get<double>(v_);
      // The limits lie just inside the 64-bit range (about 9.22e18), because casting a double
      // outside it is undefined. The fraction is dropped: -2.7 gives -2.
      if (!(d >= -9.2e18 && d <= 9.2e18)) return fallback;  // also rejects NaN
      return static_cast<std::int64_t>(d);
    }
    default:
      return fallback;
  }
}

std::uint64_t Value::asUInt(std::uint64_t fallback) const {
  switch (kind()) {
    case Kind::Int:
      return static_cast<std::uint64_t>(std::get<std::int64_t>(v_));
    case Kind::UInt:
      return std::get<std::uint64_t>(v_);
    case Kind::Double: {
      const double d = std::get<double>(v_);
      // NaN fails both comparisons and negative values the first, so they give the fallback too.
      if (!(d >= 0 && d <= 1.8e19)) return fallback;
      return static_cast<std::uint64_t>(d);
    }
    default:
      return fallback;
  }
}

double Value::asDouble(double fallback) const {
  switch (kind()) {
    case Kind::Int:
      return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::UInt:
      return static_cast<double>(std::get<std::uint64_t>(v_));
    case Kind::Double:
      return std::get<double>(v_);
    default:
      return fallback;
  }
}

// The reference points into this value when it holds a string, and is valid only until that string
// is replaced or destroyed.
const std::string& Value::asString() const {
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  return kEmptyString;
}

const Bytes& Value::asBytes() const {
  if (const auto* b = std::get_if<Bytes>(&v_)) return *b;
  return kEmptyBytes;
}

const Array& Value::asArray() const {
  if (const auto* a = std::get_if<Array>(&v_)) return *a;
  return kEmptyArray;
}

const Dictionary& Value::asDictionary() const {
  if (const auto* d = std::get_if<Dictionary>(&v_)) return *d;
  return kEmptyDictionary;
}

// A value of another kind loses its content and becomes an empty array, so a null value can be
// filled directly.
Array& Value::mutableArray() {
  if (!isArray()) v_ = Array{};
  return std::get<Array>(v_);
}

Dictionary& Value::mutableDictionary() {
  if (!isDictionary()) v_ = Dictionary{};
  return std::get<Dictionary>(v_);
}

const Value* Value::get(std::string_view key) const {
  if (const auto* d = std::get_if<Dictionary>(&v_)) return d->find(key);
  return nullptr;
}

// An index past the end and a value that is no array both give nullptr.
const Value* Value::at(std::size_t index) const {
  if (const auto* a = std::get_if<Array>(&v_)) return index < a->size() ? &(*a)[index] : nullptr;
  return nullptr;
}

// For containers only kind and size are compared; operator== visits the elements.
bool Value::shallowEquals(const Value& other) const {
  // Numbers compare by value across Int, UInt and Double.
  if (isNumber() && other.isNumber()) {
    if (kind() == Kind::Double || other.kind() == Kind::Double) {
      return asDouble() == other.asDouble();
    }
    if (kind() == other.kind()) return v_ == other.v_;
    const auto signedValue =
        kind() == Kind::Int ? std::get<std::int64_t>(v_) : std::get<std::int64_t>(other.v_);
    const auto unsignedValue =
        kind() == Kind::UInt ? std::get<std::uint64_t>(v_) : std::get<std::uint64_t>(other.v_);
    // Without the sign test, -1 would convert to 18446744073709551615 and equal that unsigned
    // value.
    return signedValue >= 0 && static_cast<std::uint64_t>(signedValue) == unsignedValue;
  }
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::Array:
      return asArray().size() == other.asArray().size();
    case Kind::Dictionary:
      return asDictionary().size() == other.asDictionary().size();
    default:
      return v_ == other.v_;
  }
}

bool Value::operator==(const Value& other) const {
  if (!isArray() && !isDictionary()) return shallowEquals(other);
  // Containers are walked with an explicit stack: depth costs no call stack.
  std::vector<std::pair<const Value*, const Value*>> pending{{this, &other}};
  while (!pending.empty()) {
    const auto [mine, theirs] = pending.back();
    pending.pop_back();
    // This also proves equal sizes, which keeps the index into b below in range.
    if (!mine->shallowEquals(*theirs)) return false;
    if (mine->isArray()) {
      const Array& a = mine->asArray();
      const Array& b = theirs->asArray();
      for (std::size_t i = 0; i < a.size(); ++i) pending.emplace_back(&a[i], &b[i]);
    } else if (mine->isDictionary()) {
      const Dictionary& b = theirs->asDictionary();
      for (const auto& [key, value] : mine->asDictionary()) {  // order-insensitive
        const Value* match = b.find(key);
        if (match == nullptr) return false;
        pending.emplace_back(&value, match);
      }
    }
  }
  return true;
}

const char* Value::kindName() const {
  static constexpr const char* names[] = {"null",      "boolean", "integer", "unsigned integer",
                                          "double",    "string",  "bytes",   "array",
                                          "dictionary"};
  // Indexed by the variant's alternative, so the names must stay in the order of the alternatives
  // in v_.
  return names[v_.index()];
}

}  // namespace odl
