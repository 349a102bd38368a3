#include "tools/zelvane/file_safety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

FileIdentity FromStat(const struct stat& status) {
  FileIdentity identity;
  identity.exists = true;
  identity.characterDevice = S_ISCHR(status.st_mode);
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  return identity;
}

struct NamedFile {
  std::string description;
  FileIdentity identity;
};

}  // namespace

FileIdentity IdentifyPath(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return FromStat(status);
  FileIdentity identity;
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  identity.resolvedPath = std::filesystem::weakly_canonical(absolute, ignored).lexically_normal().string();
  if (identity.resolvedPath.empty()) identity.resolvedPath = absolute.lexically_normal().string();
  return identity;
}

FileIdentity IdentifyDescriptor(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) == 0) return FromStat(status);
  return FileIdentity{};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  if (!a.exists) return !a.resolvedPath.empty() && a.resolvedPath == b.resolvedPath;
  if (a.characterDevice || b.characterDevice) return false;
  return a.device == b.device && a.inode == b.inode;
}

bool CheckDistinctFiles(const std::string& input, const std::string& output, const std::string& preview,
                        std::string* error) {
  NamedFile files[3];
  int32_t count = 0;
  files[count++] = input == "-" ? NamedFile{"standard input", IdentifyDescriptor(STDIN_FILENO)}
                                : NamedFile{"INPUT '" + input + "'", IdentifyPath(input)};
  files[count++] = output == "-" ? NamedFile{"standard output", IdentifyDescriptor(STDOUT_FILENO)}
                                 : NamedFile{"OUTPUT '" + output + "'", IdentifyPath(output)};
  if (!preview.empty()) files[count++] = NamedFile{"the preview '" + preview + "'", IdentifyPath(preview)};
  for (int32_t later = 1; later < count; ++later) {
    for (int32_t earlier = 0; earlier < later; ++earlier) {
      if (!SameFile(files[earlier].identity, files[later].identity)) continue;
      *error = files[earlier].description + " and " + files[later].description +
               " are the same file; writing one would destroy the other";
      return false;
    }
  }
  return true;
}

bool IsNullDevice(const FileIdentity& identity) {
  if (!identity.exists || !identity.characterDevice) return false;
  const FileIdentity null = IdentifyPath("/dev/null");
  return null.exists && null.device == identity.device && null.inode == identity.inode;
}

bool ClaimPreviewFile(const std::string& path, PreviewFile* preview, std::string* error) {
  *preview = PreviewFile{};
  preview->path = path;
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor >= 0) {
    preview->created = true;
  } else if (errno == EEXIST) {
    descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (descriptor < 0) {
    *error = "--preview: cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  preview->file = fdopen(descriptor, "wb");
  if (preview->file == nullptr) {
    *error = "--preview: cannot write '" + path + "': " + std::strerror(errno);
    close(descriptor);
    if (preview->created) unlink(path.c_str());
    return false;
  }
  return true;
}

bool RewindPreviewFile(PreviewFile* preview, std::string* error) {
  std::rewind(preview->file);
  struct stat status {};
  // Only a regular file has contents to drop; a device or pipe takes the
  // bytes as they come.
  if (fstat(fileno(preview->file), &status) == 0 && S_ISREG(status.st_mode) &&
      ftruncate(fileno(preview->file), 0) != 0) {
    *error = "--preview: cannot write '" + preview->path + "': " + std::strerror(errno);
    return false;
  }
  preview->written = true;
  return true;
}

bool ReleasePreviewFile(PreviewFile* preview, std::string* error) {
  if (preview->file == nullptr) return true;
  const bool closed = std::fclose(preview->file) == 0;
  preview->file = nullptr;
  if (!preview->written) {
    if (preview->created) unlink(preview->path.c_str());
    return true;
  }
  if (!closed) {
    *error = "--preview: cannot write '" + preview->path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string TerminalInputHint(const std::string& command) {
  return "standard input is a terminal, not a Y4M stream: name an INPUT file, or pipe one in "
         "(ffmpeg -i in.mkv -f yuv4mpegpipe - | " +
         command + " ...); see " + command + " --help";
}
