/*
 * Writes files for the file plugin's tests and unpacks plugin answers, with a fallback for an
 * absent message or field, so that a wrong answer shows up as a failed comparison and not as a
 * null dereference.
 */
#include "FileTestSupport.h"

#include <fstream>

namespace odl::test {

std::filesystem::path FileTest::writeFile(const std::filesystem::path& path,
                                          const std::string& contents) {
  // Opening a stream creates the file but not its folders, so the parents have to exist first.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  return path;
}

int errorCode(const ODLPluginResult& result) {
  if (!result.message() || !result.message()->isNumber()) return -1;
  return static_cast<int>(result.message()->asInt());
}

Dictionary messageDictionary(const ODLPluginResult& result) {
  return result.message() ? result.message()->asDictionary() : Dictionary();
}

std::string messageString(const ODLPluginResult& result) {
  return result.message() ? result.message()->asString() : std::string();
}

std::string stringField(const Dictionary& dictionary, const std::string& key) {
  const Value* value = dictionary.find(key);
  return value ? value->asString() : std::string();
}

bool boolField(const Dictionary& dictionary, const std::string& key) {
  const Value* value = dictionary.find(key);
  // A missing key also reads as false, so a check for false can't tell the two apart.
  return value && value->asBool();
}

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

}  // namespace odl::test
