/*
 * Converts between UTF-8 strings and std::filesystem paths through std::u8string, byte for byte.
 */
#include "tools/zelvane/platform/native_files.h"

std::filesystem::path PathFromUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
