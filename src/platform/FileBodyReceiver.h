#pragma once
// A scheme task that can take a whole file as its body and hand it to the web view in
// pieces as they are wanted, so that a large file never sits whole in memory. Tasks that
// are not receivers get the bytes through didReceiveData instead.

#include <memory>

#include "platform/ByteRange.h"
#include "platform/ReadableFile.h"

namespace odl {

class FileBodyReceiver {
 public:
  virtual ~FileBodyReceiver() = default;
  // The body is `slice` of the contents of `file`; a file that shrinks meanwhile ends it
  // early.
  virtual void didReceiveFile(std::shared_ptr<const ReadableFile> file, ByteSlice slice) = 0;
};

}  // namespace odl
