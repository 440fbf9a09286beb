#pragma once
// A GInputStream over an open regular file, read by position (pread) from wherever GIO
// runs the read (a worker thread for WebKit's asynchronous reads). WebKit takes a served
// file's body from it in pieces: nothing is mapped and nothing is copied whole, so a file
// that shrinks while it is read just ends early.

#include <gio/gio.h>

#include <memory>

#include "platform/ByteRange.h"
#include "platform/ReadableFile.h"

namespace odl::gtk {

// A new stream (full reference) that reads `slice` of `file`.
GInputStream* newFileInputStream(std::shared_ptr<const ReadableFile> file, ByteSlice slice);

}  // namespace odl::gtk
