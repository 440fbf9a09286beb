#pragma once
// Unattended answers: every place where the host waits for a person (an alert, a confirm,
// a prompt, a file or photo pick, a permission request, handing a URL to another
// application) first asks this store. The store is read from a JSON object keyed by the
// kind of question:
//
//   "alert"      title of the button to press
//   "confirm"    "OK" or "Cancel"
//   "prompt"     the text to enter, or null for Cancel
//   "pick"       absolute path of the file to choose, or null to cancel
//   "permission" "granted" or "denied"
//   "open-url"   "record": URLs handed to other applications are logged as
//                "opened URL: <url>" instead of being launched
//
// A value may be an array: its elements are consumed in order and the last one repeats.
// A question without an answer waits for a person as usual. The store of a running host is
// the current platform's service `Answers` (platform().service<Answers>()).

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/Expected.h"
#include "base/Value.h"

namespace odl {

namespace answer_kind {
inline constexpr const char* Alert = "alert";
inline constexpr const char* Confirm = "confirm";
inline constexpr const char* Prompt = "prompt";
inline constexpr const char* Pick = "pick";
inline constexpr const char* Permission = "permission";
inline constexpr const char* OpenURL = "open-url";
}  // namespace answer_kind

class Answers {
 public:
  // Parses the JSON text. An error saying what is wrong when the text is not a JSON object or
  // an answer of a known kind has the wrong form (e.g. "confirm": "Yes").
  // Kinds this host does not know are kept as they are, for questions added later.
  [[nodiscard]] static Expected<std::shared_ptr<Answers>> parse(std::string_view json);
  // Reads and parses the file; the error names the file.
  [[nodiscard]] static Expected<std::shared_ptr<Answers>> load(const std::filesystem::path& file);

  // Takes the next answer for `kind`: the value as written (a string, or null for a
  // cancel). Nothing when the store has no answer for that kind. Thread-safe.
  std::optional<Value> take(std::string_view kind);
  // Whether `kind` has an answer (without consuming it).
  bool has(std::string_view kind) const;

 private:
  struct Queue {
    Array values;  // never empty
    std::size_t next = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Queue, std::less<>> queues_;
};

// The next answer for `kind` from the current platform's store; nothing when there is no
// platform, no store or no answer for that kind.
std::optional<Value> takeUnattendedAnswer(std::string_view kind);

}  // namespace odl
