/*
 * Turns a JSON object into per-kind queues of scripted answers and hands them out one at a time.
 * Loading reads a file and passes its text to parsing, which checks each element before storing
 * it, so a bad entry fails the whole load and yields no store. After that only the read position
 * of a queue changes, under the mutex that taking and querying share. Callers reach the store
 * through the current platform's service.
 */
#include "platform/Answers.h"

#include <fstream>
#include <sstream>

#include "base/Json.h"
#include "platform/Downloads.h"
#include "platform/Platform.h"

namespace odl {
namespace {

// Compares by content and is case-sensitive, so "ok" does not match "OK"; a value that is not a
// string never matches.
bool isOneOf(const Value& value, std::initializer_list<const char*> texts) {
  if (!value.isString()) return false;
  for (const char* text : texts) {
    if (value.asString() == text) return true;
  }
  return false;
}

bool isAbsolutePathOrNull(const Value& value) {
  return value.isNull() || (value.isString() && !value.asString().empty() &&
                            std::filesystem::path(value.asString()).is_absolute());
}

// Checks one answer of a known kind; an empty string when it is acceptable, otherwise what
// is expected.
std::string checkAnswer(std::string_view kind, const Value& value) {
  if (kind == answer_kind::Alert) {
    return value.isString() ? "" : "the title of a button";
  }
  if (kind == answer_kind::Confirm) {
    return isOneOf(value, {"OK", "Cancel"}) ? "" : "\"OK\" or \"Cancel\"";
  }
  if (kind == answer_kind::Prompt) {
    return value.isString() || value.isNull() ? "" : "a text or null";
  }
  if (kind == answer_kind::Pick) {
    return isAbsolutePathOrNull(value) ? "" : "an absolute path or null";
  }
  if (kind == answer_kind::Permission) {
    return isOneOf(value, {"granted", "denied"}) ? "" : "\"granted\" or \"denied\"";
  }
  if (kind == answer_kind::Save) {
    return isOneOf(value, {"accept"}) || isAbsolutePathOrNull(value)
               ? ""
               : "\"accept\", an absolute path or null";
  }
  if (kind == answer_kind::OpenURL) {
    return isOneOf(value, {"record"}) ? "" : "\"record\"";
  }
  return "";
}

}  // namespace

Expected<std::shared_ptr<Answers>> Answers::parse(std::string_view json) {
  const auto parsed = parseJson(json);
  if (!parsed) {
    return fail("answers are not valid JSON: " + parsed.error().message);
  }
  if (!parsed->isDictionary()) {
    return fail("answers must be a JSON object keyed by the kind of question");
  }
  auto answers = std::make_shared<Answers>();
  for (const auto& [kind, value] : parsed->asDictionary()) {
    // A single value becomes a one-element list, so "confirm": "OK" and "confirm": ["OK"] are
    // stored alike and the single answer repeats forever.
    Array values = value.isArray() ? value.asArray() : Array{value};
    // take() indexes the list without a bounds check, so an empty list must not get into the
    // store.
    if (values.empty()) {
      return fail("answers for \"" + kind + "\" are an empty list");
    }
    for (const Value& element : values) {
      const std::string expected = checkAnswer(kind, element);
      if (!expected.empty()) {
        return fail("answer for \"" + kind + "\" must be " + expected);
      }
    }
    answers->queues_[kind] = Queue{std::move(values), 0};
  }
  return answers;
}

Expected<std::shared_ptr<Answers>> Answers::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return fail("cannot read answers file " + file.string());
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto answers = parse(text.str());
  if (!answers) return fail(file.string() + ": " + answers.error().message);
  return answers;
}

// Nothing means no answer is scripted, while an optional holding a null Value is a scripted
// cancel; callers must tell the two apart.
std::optional<Value> Answers::take(std::string_view kind) {
  std::lock_guard lock(mutex_);
  const auto it = queues_.find(kind);
  if (it == queues_.end()) return std::nullopt;
  Queue& queue = it->second;
  const Value& answer = queue.values[queue.next];
  // The position stops at the last element: with ["OK", "Cancel"] it goes 0, 1, 1, giving OK,
  // Cancel, Cancel. `answer` refers to the element, not the position, so advancing first does not
  // change what is returned, and the copy is made before the lock is released.
  if (queue.next + 1 < queue.values.size()) ++queue.next;
  return answer;
}

bool Answers::has(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return queues_.find(kind) != queues_.end();
}

std::optional<Value> takeUnattendedAnswer(std::string_view kind) {
  if (!hasPlatform()) return std::nullopt;
  const auto answers = platform().service<Answers>();
  if (!answers) return std::nullopt;
  return answers->take(kind);
}

}  // namespace odl
