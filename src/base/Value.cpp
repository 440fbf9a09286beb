#include "base/Value.h"

#include <algorithm>

namespace odl {
namespace {
const std::string kEmptyString;
const Bytes kEmptyBytes;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
}  // namespace

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  for (const auto& entry : entries) set(entry.first, entry.second);
}

const Value* Dictionary::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

Value* Dictionary::find(std::string_view key) {
  for (auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void Dictionary::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

bool Dictionary::erase(std::string_view key) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& entry) { return entry.first == key; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

bool Dictionary::operator==(const Dictionary& other) const {
  if (size() != other.size()) return false;
  for (const auto& [key, value] : entries_) {
    const Value* theirs = other.find(key);
    if (theirs == nullptr || !(*theirs == value)) return false;
  }
  return true;
}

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

const Value* Value::at(std::size_t index) const {
  if (const auto* a = std::get_if<Array>(&v_)) return index < a->size() ? &(*a)[index] : nullptr;
  return nullptr;
}

bool Value::operator==(const Value& other) const {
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
    return signedValue >= 0 && static_cast<std::uint64_t>(signedValue) == unsignedValue;
  }
  return v_ == other.v_;
}

const char* Value::kindName() const {
  static constexpr const char* names[] = {"null",      "boolean", "integer", "unsigned integer",
                                          "double",    "string",  "bytes",   "array",
                                          "dictionary"};
  return names[v_.index()];
}

}  // namespace odl
