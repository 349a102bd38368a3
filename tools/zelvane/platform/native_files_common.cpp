// The parts of native_files.h that every system shares.
#include "tools/zelvane/platform/native_files.h"

#include <cstdarg>
#include <cstdio>

std::filesystem::path PathFromUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The length is measured on a copy of the argument list, since one vsnprintf pass consumes a
// va_list; the second pass needs one byte more for the terminating NUL, which resize then drops.
void PrintToStderr(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  // Empty output or a formatting error (a negative length) writes nothing.
  if (length > 0) {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
    WriteText(stderr, text);
  }
  va_end(arguments);
}
