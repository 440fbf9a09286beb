/*
 * Checks preference names and values against a fixed table and words what is wrong with them.
 * findPreference turns a name into its table entry, preferenceValueProblem tests a value by that
 * entry's kind and returns nothing when it is acceptable, and closestName picks the likeliest
 * intended name from a list. The table is constant, so the functions share no state that changes.
 */
#include "bridge/ODLPreferenceTable.h"

#include <algorithm>
#include <array>

#include "base/AsciiCase.h"
#include "platform/URL.h"

namespace odl {
namespace {

// Each row of ODL_PREFERENCES becomes one element: #name makes the name a string and the trailing
// comma separates it from the next. The array's length is deduced, so a new row needs no count
// changed here.
#define ODL_PREFERENCE_ENTRY(name, kind, choices) \
  PreferenceInfo{#name, PreferenceKind::kind, choices},
constexpr std::array kPreferences{ODL_PREFERENCES(ODL_PREFERENCE_ENTRY)};
#undef ODL_PREFERENCE_ENTRY

// The words are views into `text` and must not outlive it. Empty words are dropped, so "a,,b,"
// split at commas gives a and b, but spaces are not trimmed: "a, b" gives "a" and " b".
std::vector<std::string_view> wordsOf(std::string_view text, char separator) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const auto end = text.find(separator);
    const std::string_view word = text.substr(0, end);
    if (!word.empty()) words.push_back(word);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return words;
}

bool listed(std::string_view value, std::string_view choices, bool anyCase) {
  // Just the value is lowercased, so with anyCase the choices must be written in lower case to
  // match at all. An empty value matches nothing, as wordsOf yields no empty words.
  const std::string wanted = anyCase ? asciiLowercase(value) : std::string(value);
  const auto words = wordsOf(choices, ' ');
  return std::find(words.begin(), words.end(), wanted) != words.end();
}

// "a, b or c", the way a message lists the known words.
std::string spokenList(std::string_view choices) {
  const auto words = wordsOf(choices, ' ');
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
    out += "\"" + std::string(words[i]) + "\"";
  }
  return out;
}

// Accepts "-1.5", ".5" and "5."; refuses "." and "+" for want of a digit, and "1e3" or " 1"
// because the scan stops before the end.
bool isDecimalNumber(std::string_view text) {
  std::size_t i = 0, digits = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  return digits > 0 && i == text.size();
}

bool isHexColor(std::string_view text) {
  // The length test comes first, which makes reading the first character valid for an empty value.
  return text.size() == 7 && text[0] == '#' &&
         std::all_of(text.begin() + 1, text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool isWebURL(std::string_view text) {
  const auto url = URL::parse(text);
  // The order matters: the host may be read only once parsing has succeeded, and its text only
  // once a host is present.
  if (!url || !url->host() || url->host()->empty()) return false;
  const std::string scheme = asciiLowercase(url->scheme());
  return scheme == "http" || scheme == "https";
}

std::string inQuotes(std::string_view value) {
  return "\"" + std::string(value) + "\"";
}

// Counts the single-character insertions, deletions and replacements that turn a into b, keeping
// one row of the table. After pass i, row[j] is the distance between the first i characters of a
// and the first j of b. "cat" to "cut" gives 1; swapping two neighbouring letters costs 2.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs the previous row's value as
      // its diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::span<const PreferenceInfo> knownPreferences() {
  return kPreferences;
}

// The result points into the static table, so it stays valid for the whole run and the caller must
// not free it.
const PreferenceInfo* findPreference(std::string_view name) {
  const std::string wanted = asciiLowercase(name);
  for (const auto& preference : kPreferences) {
    if (asciiLowercase(preference.name) == wanted) return &preference;
  }
  return nullptr;
}

std::optional<std::string> preferenceValueProblem(const PreferenceInfo& preference,
                                                  std::string_view value) {
  switch (preference.kind) {
    case PreferenceKind::Boolean:
      if (listed(value, "true false 1 0", true)) return std::nullopt;
      return inQuotes(value) + " is not a boolean; the host reads \"true\" or \"false\"";
    case PreferenceKind::PlainBoolean:
      // Unlike Boolean, this kind also takes yes and no.
      if (listed(value, "true false yes no 1 0", true)) return std::nullopt;
      return inQuotes(value) + " is not a boolean; the host reads \"true\" or \"false\"";
    case PreferenceKind::Number:
      if (isDecimalNumber(value)) return std::nullopt;
      return inQuotes(value) + " is not a number";
    case PreferenceKind::Choice:
    case PreferenceKind::ChoiceAnyCase:
      if (listed(value, preference.choices, preference.kind == PreferenceKind::ChoiceAnyCase))
        return std::nullopt;
      return inQuotes(value) + " is not one of " + spokenList(preference.choices);
    case PreferenceKind::ChoiceList:
      // An empty list passes, and just the first unknown word is reported. Words keep their
      // spaces, so a blank after a comma makes the word unknown.
      for (const auto word : wordsOf(value, ',')) {
        if (!listed(word, preference.choices, true))
          return inQuotes(word) + " is not one of " + spokenList(preference.choices);
      }
      return std::nullopt;
    case PreferenceKind::Color:
      if (isHexColor(value)) return std::nullopt;
      return inQuotes(value) + " is not a colour written #RRGGBB";
    case PreferenceKind::WebURL:
      if (isWebURL(value)) return std::nullopt;
      return inQuotes(value) + " is not an http or https URL";
    case PreferenceKind::Text:
      return std::nullopt;
  }
  // A kind that no case handles counts as having no problem.
  return std::nullopt;
}

std::optional<std::string> closestName(std::string_view name,
                                       const std::vector<std::string>& candidates) {
  const std::string wanted = asciiLowercase(name);
  // Up to two edits, and a little more for long names, count as a misspelling.
  const std::size_t allowed = std::max<std::size_t>(2, wanted.size() / 6);
  std::optional<std::string> best;
  // Starting one above the limit lets the strict comparison accept a distance equal to it. Names
  // shorter than 18 characters allow 2 edits, and one of 24 allows 4.
  std::size_t bestDistance = allowed + 1;
  for (const auto& candidate : candidates) {
    const std::size_t distance = editDistance(wanted, asciiLowercase(candidate));
    // On a tie the earlier candidate wins, so the order of the list matters. The winner is
    // returned in its own spelling, not lowercased.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

}  // namespace odl
