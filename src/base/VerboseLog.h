#pragma once
// The host's informational lines (a preference left at its default, the engine in use, a
// start-up timing): they go to a sink installed with setLogSink as every line does (tests
// see them), but the default sink, stderr, writes them only while verbose logging is on, so
// that a normal run shows what needs attention and nothing else.

#include <string_view>

namespace odl {

// Writes one informational line (made safe as log() makes every line). Thread-safe.
void logInfo(std::string_view line);
// Off at start; `ondrel run --verbose` and `ondrel check --verbose` turn it on.
void setVerboseLogging(bool verbose);
bool verboseLogging();

}  // namespace odl
