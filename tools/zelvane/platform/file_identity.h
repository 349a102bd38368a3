// What a name or an open stream reaches, for telling whether two of them are
// one file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Existing files are told apart by volume and file number (device and inode;
// on Windows the volume serial number and the file index), so that links,
// other spellings and redirected streams of one file match. Names of files
// that do not exist yet are compared by their resolved path (on Windows
// without regard to case).
struct FileIdentity {
  bool exists = false;
  // A device that takes bytes without storing them as a file: a terminal,
  // the console, the null device.
  bool characterDevice = false;
  bool nullDevice = false;
  uint64_t volume = 0;
  // False where the system names no volume for an open file (a redirected
  // stream under some Windows layers reports serial 0): such a file is
  // compared by its file index alone, since refusing two distinct files is
  // the safe mistake.
  bool volumeKnown = true;
  uint64_t fileIndex = 0;
  std::string resolvedPath;
};

FileIdentity IdentifyPath(const std::string& path);
// Of an open stream (standard input or output, as redirected).
FileIdentity IdentifyStream(std::FILE* stream);
