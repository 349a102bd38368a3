// Files and standard streams as the operating system has them. Everything
// above this layer names files in UTF-8 (on Windows converted to UTF-16 for
// the system, so that any name opens), reaches 64-bit offsets, and reads and
// writes standard streams as bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// fopen with a UTF-8 name; `mode` as for fopen ("rb", "wb"). Null with errno
// set on failure.
std::FILE* OpenNativeFile(const std::string& path, const char* mode);

// Opens `path` for writing without truncating it, creating it when absent
// (then `*created` is true). Null with errno set on failure.
std::FILE* OpenNativeFileKeepingContents(const std::string& path, bool* created);

// Empties an open regular file; anything else (a device, a pipe) is left
// alone. False with errno set on failure.
bool TruncateNativeFile(std::FILE* file);

bool RemoveNativeFile(const std::string& path);

// Absolute positioning and the position, in 64 bits.
bool SeekNativeFile(std::FILE* file, int64_t offset, int origin);
int64_t TellNativeFile(std::FILE* file);

// Whether the stream is a regular file (a disk file, not a pipe or device).
// A stream held in memory (without a descriptor) counts as one.
bool IsRegularNativeFile(std::FILE* file);

// Whether the stream is an interactive terminal or console. The null device
// is not one, although the C runtime of Windows counts it as such.
bool IsTerminal(std::FILE* file);

// Writes UTF-8 text. On a Windows console it goes through the console's
// UTF-16 interface, so that it reads right whatever the console's code page
// and Windows version; anywhere else (a file, a pipe) the bytes are written
// as they are. False when writing fails.
bool WriteText(std::FILE* stream, const std::string& text);

#if defined(__MINGW32__)
#define ZELVANE_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define ZELVANE_PRINTF_FORMAT printf
#endif

// A message on standard error, formatted as printf does and written with
// WriteText in one piece: a C runtime that writes an unbuffered stream byte
// by byte would split UTF-8 characters (file names) apart on a console.
void PrintToStderr(const char* format, ...) __attribute__((format(ZELVANE_PRINTF_FORMAT, 1, 2)));

// Lets a pipe carry whole frames in fewer round trips, where the system
// allows it; does nothing for anything else.
void EnlargePipeBuffer(std::FILE* file);

// The name of the device that discards what is written: "/dev/null", "NUL".
const char* NullDeviceName();

// UTF-8 names to and from std::filesystem paths, on every system.
std::filesystem::path PathFromUtf8(const std::string& path);
std::string Utf8FromPath(const std::filesystem::path& path);
