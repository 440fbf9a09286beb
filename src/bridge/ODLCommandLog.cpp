/*
 * Turns a refused command into log text by redacting a copy, then serialising and cutting it, so
 * the caller's value stays unchanged.
 */
#include "bridge/ODLCommandLog.h"

#include "base/Json.h"
#include "base/Log.h"

namespace odl {
namespace {

constexpr std::size_t kCommandNameFields = 3;  // callback id, service, action

// Redacts in place, with an explicit stack of the containers still to visit.
void redactStrings(Value& root) {
  // These pointers stay valid because only strings are overwritten; no container grows or shrinks
  // during the walk.
  std::vector<Value*> pending{&root};
  while (!pending.empty()) {
    Value* value = pending.back();
    pending.pop_back();
    if (value->isString()) {
      if (value->asString().size() > kMaxUnredactedArgumentLength) *value = Value("[redacted]");
    } else if (value->isArray()) {
      for (Value& element : value->mutableArray()) pending.push_back(&element);
    } else if (value->isDictionary()) {
      for (auto& entry : value->mutableDictionary()) pending.push_back(&entry.second);
    }
  }
}

}  // namespace

Value redactedCommandForLog(const Value& body) {
  Value copy = body;
  if (!copy.isArray()) {
    // Without the array layout no field counts as a name, so strings at any depth are checked.
    redactStrings(copy);
    return copy;
  }
  Array& fields = copy.mutableArray();
  // For ["cb1","File","read",["abcd","abcde"]] only "abcde" is replaced; with three or fewer
  // fields the loop does nothing.
  for (std::size_t i = kCommandNameFields; i < fields.size(); ++i) redactStrings(fields[i]);
  return copy;
}

std::string failedCommandLogText(const Value& body) {
  const auto json = toJson(redactedCommandForLog(body));
  return json ? cutForLog(*json) : std::string("(null)");
}

}  // namespace odl
