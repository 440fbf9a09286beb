#pragma once
// The camera's temporary files: "odl_photo_" + whole seconds since 1970 + "." + extension
// in the platform temporary directory. A second file in the same second gets "_1", "_2",
// ... after the seconds, so no picture ever replaces another; every name keeps the prefix
// that cleanup looks for.

#include <filesystem>
#include <string>

#include "base/Expected.h"
#include "base/Value.h"

namespace odl {

inline constexpr const char* kCameraTempFilePrefix = "odl_photo_";

// The first-choice path for a new file made now: "%@/%@%ld.%@" of the standardised
// temporary directory, the prefix, the seconds and the extension.
std::filesystem::path cameraTempFilePath(const std::string& extension);

// Writes `bytes` atomically (a partial file is never visible under the final name) to a
// new temporary file with `extension` whose name no other file has. The error (domain
// "posix", the errno value, "The file couldn't be saved: REASON") when it cannot be written.
Expected<std::filesystem::path> writeCameraTempFile(const Bytes& bytes,
                                                    const std::string& extension);
// Copies the file at `source` the same way.
Expected<std::filesystem::path> copyToCameraTempFile(const std::filesystem::path& source,
                                                     const std::string& extension);

}  // namespace odl
