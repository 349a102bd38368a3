/*
 * Guards file use for the filter. CheckDistinctFiles identifies INPUT, OUTPUT and the optional
 * preview, then refuses any pair that SameFile matches. The preview file goes through claim,
 * rewind and release in that order. ClaimPreviewFile opens the file without truncating it and
 * records whether this run created it. RewindPreviewFile empties the file just before the preview
 * is written and marks it written. ReleasePreviewFile closes the file, and deletes it when this
 * run created it and never wrote it.
 */
#include "tools/zelvane/file_safety.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/zelvane/platform/native_files.h"

namespace {

struct NamedFile {
  std::string description;
  FileIdentity identity;
};

}  // namespace

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  // An existing file never matches an absent one. Two absent files match only on equal, non-empty
  // resolved paths.
  if (!a.exists) return !a.resolvedPath.empty() && a.resolvedPath == b.resolvedPath;
  if (a.characterDevice || b.characterDevice) return false;
  // If either volume is unknown, the file index alone decides, which leans toward reporting a
  // clash.
  const bool sameVolume = a.volume == b.volume || !a.volumeKnown || !b.volumeKnown;
  return sameVolume && a.fileIndex == b.fileIndex;
}

bool CheckDistinctFiles(const std::string& input, const std::string& output, const std::string& preview,
                        std::string* error) {
  NamedFile files[3];
  int32_t count = 0;
  files[count++] = input == "-" ? NamedFile{"standard input", IdentifyStream(stdin)}
                                : NamedFile{"INPUT '" + input + "'", IdentifyPath(input)};
  files[count++] = output == "-" ? NamedFile{"standard output", IdentifyStream(stdout)}
                                 : NamedFile{"OUTPUT '" + output + "'", IdentifyPath(output)};
  if (!preview.empty()) files[count++] = NamedFile{"the preview '" + preview + "'", IdentifyPath(preview)};
  // Each later file is compared with every earlier one, so the message names the pair in input,
  // output, preview order. The first match ends the check.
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

bool ClaimPreviewFile(const std::string& path, PreviewFile* preview, std::string* error) {
  *preview = PreviewFile{};
  preview->path = path;
  // The contents are kept, so an existing file is untouched unless a preview is actually written.
  preview->file = OpenNativeFileKeepingContents(path, &preview->created);
  if (preview->file == nullptr) {
    *error = "--preview: cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

bool RewindPreviewFile(PreviewFile* preview, std::string* error) {
  std::rewind(preview->file);
  // Only a regular file has contents to drop; a device or pipe takes the
  // bytes as they come.
  if (!TruncateNativeFile(preview->file)) {
    *error = "--preview: cannot write '" + preview->path + "': " + std::strerror(errno);
    return false;
  }
  preview->written = true;
  return true;
}

bool ReleasePreviewFile(PreviewFile* preview, std::string* error) {
  if (preview->file == nullptr) return true;
  // Closing happens before the written check. A close failure on an unwritten file is not
  // reported.
  const bool closed = std::fclose(preview->file) == 0;
  preview->file = nullptr;
  if (!preview->written) {
    // Only a file this run created is removed. A claimed file that already existed keeps its
    // contents.
    if (preview->created) RemoveNativeFile(preview->path);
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
