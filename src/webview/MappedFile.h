#pragma once
// A read-only memory mapping of a whole file, unmapped on destruction. Large media files
// are handed to the web view straight from the mapping, without a copy in our memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace odl {

class MappedFile {
 public:
  // Maps the regular file at `path`; nothing when it cannot be opened, is not a regular
  // file, is empty or cannot be mapped.
  static std::unique_ptr<MappedFile> map(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  // Only map() creates mappings; the key keeps the constructor usable by make_unique.
  struct Key {};

 public:
  MappedFile(Key, const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace odl
