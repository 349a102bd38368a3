/*
 * Implements native_files.h on the Windows C runtime. UTF-8 names and modes are widened to UTF-16
 * for the _w calls. The system HANDLE behind a stream's descriptor decides the file type and
 * console checks. 64-bit positions go through _fseeki64 and _ftelli64.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "tools/zelvane/platform/native_files.h"
#include "tools/zelvane/platform/wide_text_windows.h"

namespace {

HANDLE StreamHandle(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

}  // namespace

std::FILE* OpenNativeFile(const std::string& path, const char* mode) {
  return _wfopen(WideFromUtf8(path).c_str(), WideFromUtf8(mode).c_str());
}

std::FILE* OpenNativeFileKeepingContents(const std::string& path, bool* created) {
  *created = false;
  const std::wstring name = WideFromUtf8(path);
  // _O_EXCL shows whether this call created the file, so a failing _fdopen removes only a file
  // made here; _O_BINARY keeps bytes untranslated, and _O_NOINHERIT keeps child processes from
  // inheriting the descriptor.
  int descriptor =
      _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (descriptor >= 0) {
    *created = true;
  } else if (errno == EEXIST) {
    descriptor = _wopen(name.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  }
  if (descriptor < 0) return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int fault = errno;
    _close(descriptor);
    if (*created) _wunlink(name.c_str());
    errno = fault;
  }
  return file;
}

bool TruncateNativeFile(std::FILE* file) {
  // Streams that are not disk files succeed untouched.
  if (!IsRegularNativeFile(file)) return true;
  // Buffered bytes are flushed first so that they are not written after the file has been emptied.
  if (std::fflush(file) != 0) return false;
  const HANDLE handle = StreamHandle(file);
  LARGE_INTEGER start{};
  // SetEndOfFile cuts at the handle's own pointer, so it is moved to offset 0 first; these calls
  // set no errno, so failure reports EIO.
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    errno = EIO;
    return false;
  }
  return true;
}

bool RemoveNativeFile(const std::string& path) { return _wunlink(WideFromUtf8(path).c_str()) == 0; }

bool SeekNativeFile(std::FILE* file, int64_t offset, int origin) { return _fseeki64(file, offset, origin) == 0; }

int64_t TellNativeFile(std::FILE* file) { return _ftelli64(file); }

bool IsRegularNativeFile(std::FILE* file) { return GetFileType(StreamHandle(file)) == FILE_TYPE_DISK; }

bool IsTerminal(std::FILE* file) {
  DWORD mode = 0;
  return GetConsoleMode(StreamHandle(file), &mode) != 0;
}

bool WriteText(std::FILE* stream, const std::string& text) {
  DWORD mode = 0;
  const HANDLE handle = StreamHandle(stream);
  // Anything that is not a console gets the bytes as they are.
  if (GetConsoleMode(handle, &mode) == 0) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // Flushing first keeps earlier buffered output ahead of the console write, which bypasses the
  // stream's buffer.
  if (std::fflush(stream) != 0) return false;
  const std::wstring wide = WideFromUtf8(text);
  DWORD written = 0;
  return wide.empty() || WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}

// A pipe's buffer is fixed by whoever created it.
void EnlargePipeBuffer(std::FILE*) {}

const char* NullDeviceName() { return "NUL"; }
