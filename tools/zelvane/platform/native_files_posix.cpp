/*
 * Implements native_files.h with POSIX calls on the stream's descriptor. Names reach the system as
 * the given UTF-8 bytes, 64-bit offsets go through fseeko and ftello, and text is written
 * unchanged.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/zelvane/platform/native_files.h"

std::FILE* OpenNativeFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* OpenNativeFileKeepingContents(const std::string& path, bool* created) {
  *created = false;
  // O_EXCL tells whether this call created the file, so that a failing fdopen removes only a file
  // made here; an existing file is then reopened without O_TRUNC, keeping its contents.
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor >= 0) {
    *created = true;
  } else if (errno == EEXIST) {
    descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    // errno is saved because close and unlink may overwrite it.
    const int fault = errno;
    close(descriptor);
    if (*created) unlink(path.c_str());
    errno = fault;
  }
  return file;
}

bool TruncateNativeFile(std::FILE* file) {
  struct stat status {};
  // A failed fstat or a file that is not regular returns true without truncating.
  return fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || ftruncate(fileno(file), 0) == 0;
}

bool RemoveNativeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool SeekNativeFile(std::FILE* file, int64_t offset, int origin) {
  return fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

int64_t TellNativeFile(std::FILE* file) { return ftello(file); }

bool IsRegularNativeFile(std::FILE* file) {
  const int descriptor = fileno(file);
  struct stat status {};
  // A negative descriptor (a stream held in memory) counts as regular.
  return descriptor < 0 || (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode));
}

bool IsTerminal(std::FILE* file) { return isatty(fileno(file)) != 0; }

bool WriteText(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

void EnlargePipeBuffer(std::FILE* file) {
  constexpr int kPipeBytes = 1 << 20;
  const int descriptor = fileno(file);
  // F_GETPIPE_SZ fails on anything but a pipe, so only pipes smaller than 1 MiB are enlarged.
  if (descriptor >= 0 && fcntl(descriptor, F_GETPIPE_SZ) > 0 && fcntl(descriptor, F_GETPIPE_SZ) < kPipeBytes) {
    fcntl(descriptor, F_SETPIPE_SZ, kPipeBytes);
  }
}

const char* NullDeviceName() { return "/dev/null"; }
