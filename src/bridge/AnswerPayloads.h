#pragma once
// The message of an answer written for a page that takes shared payloads
// (platform/SharedPayload.h): large ArrayBuffers (the message itself, or the parts of a
// multipart message: the values the page turns into ArrayBuffers) travel as payloads and
// the text carries {"ODLType":"ArrayBuffer","transfer":"TOKEN"} in their place; a text that
// is still large travels whole as a JSON payload, {"ODLType":"JSON","transfer":"TOKEN"}.
// When the message's long strings (a native HTTP answer's Base64 "data") make up a payload's
// size by themselves, they travel in that payload beside its text rather than inside it.
// The page's bridge script takes each payload by its token and the callback receives the
// same values as from the inline text. Small messages are written inline, as always.

#include <cstddef>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "base/Value.h"
#include "platform/SharedPayload.h"

namespace odl {

// ArrayBuffers from this size on travel as payloads.
inline constexpr std::size_t kSmallestSharedBytes = 64 * 1024;
// Message texts from this size on travel as payloads.
inline constexpr std::size_t kSmallestSharedJson = 1024 * 1024;
// Strings from this size on travel beside a JSON payload's text, once such strings of a
// message add up to kSmallestSharedJson.
inline constexpr std::size_t kSmallestSharedText = 64 * 1024;

// Appends the message's text to `out` and the payloads it names to `payloads`, in the order
// the page must take them. An error (and `out` unchanged) when the message cannot be
// serialised. A payload the system cannot make is written inline instead.
[[nodiscard]] Expected<void> appendMessageWithPayloads(std::string& out, const Value& message,
                                                       std::vector<SharedPayload>& payloads);

}  // namespace odl
