/*
 * Describes files for comparison by stat data: an existing path or open stream gives its device
 * and inode, and a character device is checked against /dev/null by the same pair. A name that
 * cannot be stat'ed gets its absolute, normalised path instead.
 */
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "tools/zelvane/platform/file_identity.h"

// A file is its device and inode.

namespace {

FileIdentity FromStat(const struct stat& status) {
  FileIdentity identity;
  identity.exists = true;
  identity.characterDevice = S_ISCHR(status.st_mode);
  identity.volume = static_cast<uint64_t>(status.st_dev);
  identity.fileIndex = static_cast<uint64_t>(status.st_ino);
  struct stat null {};
  // Only character devices are compared with /dev/null; if /dev/null itself cannot be stat'ed, the
  // device counts as not null.
  identity.nullDevice = identity.characterDevice && stat("/dev/null", &null) == 0 && null.st_dev == status.st_dev &&
                        null.st_ino == status.st_ino;
  return identity;
}

}  // namespace

FileIdentity IdentifyPath(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return FromStat(status);
  FileIdentity identity;
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  // weakly_canonical resolves links through the part of the path that exists; on error it returns
  // an empty path, hence the fallback below.
  identity.resolvedPath = std::filesystem::weakly_canonical(absolute, ignored).lexically_normal().string();
  if (identity.resolvedPath.empty()) identity.resolvedPath = absolute.lexically_normal().string();
  return identity;
}

FileIdentity IdentifyStream(std::FILE* stream) {
  struct stat status {};
  if (fstat(fileno(stream), &status) == 0) return FromStat(status);
  // A failed fstat gives an identity with exists false and no path.
  return FileIdentity{};
}
