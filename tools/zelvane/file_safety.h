// Guards that keep the tool from harming the user's files: INPUT, OUTPUT and
// the preview must be different files, and the preview file is claimed before
// the first frame so that a bad path fails at once, not at frame N.
#pragma once

#include <cstdio>
#include <string>

#include "tools/zelvane/platform/file_identity.h"

// Whether writing one would destroy the other. Character devices (terminals,
// /dev/null) never count: writing to them destroys nothing.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// Compares INPUT, OUTPUT and the preview file (empty: none) pairwise, '-'
// standing for standard input or output. Returns false with a message naming
// both when two are the same file. Opens nothing.
bool CheckDistinctFiles(const std::string& input, const std::string& output, const std::string& preview,
                        std::string* error);

// The hint for a terminal as the only input, instead of waiting on it:
// `command` is what the user ran ("zelvane", "zelvane estimate").
std::string TerminalInputHint(const std::string& command);

// The preview file, held open from before the first frame until the end. It is
// created when absent, but an existing file is only truncated when the
// preview is written into it.
struct PreviewFile {
  std::FILE* file = nullptr;
  std::string path;
  bool created = false;  // this run created it
  bool written = false;
};

// Opens (or creates) the file for writing without truncating it; false with
// a message when that is impossible.
bool ClaimPreviewFile(const std::string& path, PreviewFile* preview, std::string* error);

// Empties the claimed file for the preview to be written from its start.
bool RewindPreviewFile(PreviewFile* preview, std::string* error);

// Closes the file. One this run created and never wrote is removed again.
// Returns false with a message when closing a written file fails.
bool ReleasePreviewFile(PreviewFile* preview, std::string* error);
