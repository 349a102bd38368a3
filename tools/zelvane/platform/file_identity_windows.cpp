#include <io.h>
#include <windows.h>

#include "tools/zelvane/platform/file_identity.h"
#include "tools/zelvane/platform/wide_text_windows.h"

// A file is its volume serial number and file index, whatever name, case,
// short (8.3) name, hard link or redirected handle reaches it.

namespace {

FileIdentity FromHandle(HANDLE handle) {
  FileIdentity identity;
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_CHAR) {
    identity.exists = true;
    identity.characterDevice = true;
    // The character devices a name or redirection reaches are the console
    // and NUL (serial ports aside).
    DWORD mode = 0;
    identity.nullDevice = GetConsoleMode(handle, &mode) == 0;
    return identity;
  }
  // Pipes have no file identity: nothing can be written onto them twice.
  if (type != FILE_TYPE_DISK) return identity;
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information)) {
    identity.exists = true;
    identity.volume = information.dwVolumeSerialNumber;
    identity.fileIndex = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return identity;
  }
  // A handle the call refuses (a redirected standard stream under wine) may
  // still give its file ID; its low half is the file index on NTFS.
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    uint64_t index = 0;
    for (int byte = 7; byte >= 0; --byte) index = index << 8 | id.FileId.Identifier[byte];
    identity.exists = true;
    identity.volume = id.VolumeSerialNumber;
    identity.volumeKnown = id.VolumeSerialNumber != 0;
    identity.fileIndex = index;
  }
  return identity;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
  return full;
}

// The long form of the folder part, for a file that does not exist yet.
std::wstring WithLongFolder(const std::wstring& full) {
  const size_t separator = full.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return full;
  const std::wstring folder = full.substr(0, separator);
  const DWORD length = GetLongPathNameW(folder.c_str(), nullptr, 0);
  if (length == 0) return full;
  std::wstring longFolder(length, L'\0');
  longFolder.resize(GetLongPathNameW(folder.c_str(), longFolder.data(), length));
  return longFolder + full.substr(separator);
}

}  // namespace

FileIdentity IdentifyPath(const std::string& path) {
  const std::wstring name = WideFromUtf8(path);
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too; attributes only, so
  // that files open elsewhere are still reached.
  const HANDLE handle =
      CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    const FileIdentity identity = FromHandle(handle);
    CloseHandle(handle);
    if (identity.exists) return identity;
  }
  // Names are compared without regard to case, as the file system does
  // (which compares them in upper case).
  const std::wstring full = WithLongFolder(FullPath(name));
  std::wstring folded(full.size(), L'\0');
  const int length = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, full.data(), static_cast<int>(full.size()),
                                  folded.data(), static_cast<int>(folded.size()));
  FileIdentity identity;
  identity.resolvedPath = Utf8FromWide(length > 0 ? folded.substr(0, static_cast<size_t>(length)) : full);
  return identity;
}

FileIdentity IdentifyStream(std::FILE* stream) {
  return FromHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}
