// Loads the built module the way the host does and drives it through raw
// records laid out at the host's 32-bit byte offsets. Deliberately includes no
// header of the plug-in: every offset, label byte and expected pixel here is
// written down independently of the code under test.
//
// Usage: host_contract_test <path of the module>
// Prints every failed check and exits non-zero if there was one.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

static_assert(sizeof(void*) == 4, "the host contract is a 32-bit one");

#define HOST_CDECL __attribute__((cdecl))

using GetFilterTableFn = const unsigned char*(HOST_CDECL*)();
using ProcessFrameFn = int32_t(HOST_CDECL*)(void* instance, void* frame);
using ServiceFn = int32_t(HOST_CDECL*)(uint32_t editHandle);

namespace {

int g_checks = 0;
int g_failures = 0;

bool Check(bool ok, const char* what) {
  ++g_checks;
  if (!ok) {
    ++g_failures;
    std::printf("FAIL: %s\n", what);
  }
  return ok;
}

uint32_t Get32(const unsigned char* bytes, int offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, 4);
  return value;
}

void Put32(unsigned char* bytes, int offset, uint32_t value) { std::memcpy(bytes + offset, &value, 4); }

uint32_t Address(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

template <typename T>
const T* Pointer(uint32_t address) {
  return reinterpret_cast<const T*>(static_cast<uintptr_t>(address));
}

// ---- cdecl check ----------------------------------------------------------

// Calls entry(first, second) as the host does, on a 16-byte aligned stack,
// and stores in *calleePopped how many argument bytes the entry removed on
// return: 0 for cdecl, where the caller removes them.
extern "C" int32_t CallEntry(const void* entry, void* first, void* second, int32_t* calleePopped) asm(
    "zelvane_contract_call_entry");
asm(R"(
    .text
zelvane_contract_call_entry:
    pushl %ebp
    movl  %esp, %ebp
    pushl %esi
    andl  $-16, %esp
    subl  $8, %esp
    pushl 16(%ebp)
    pushl 12(%ebp)
    movl  %esp, %esi
    call  *8(%ebp)
    movl  %esp, %ecx
    subl  %esi, %ecx
    movl  20(%ebp), %edx
    movl  %ecx, (%edx)
    leal  -4(%ebp), %esp
    popl  %esi
    popl  %ebp
    ret
)");

// ---- Module loading ------------------------------------------------------

void* LoadModuleSymbol(const char* path, const char* name) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) {
    std::printf("FAIL: LoadLibraryA(%s) failed, error %lu\n", path, static_cast<unsigned long>(GetLastError()));
    return nullptr;
  }
  void* symbol = reinterpret_cast<void*>(GetProcAddress(module, name));
#else
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::printf("FAIL: dlopen(%s) failed: %s\n", path, dlerror());
    return nullptr;
  }
  void* symbol = dlsym(module, name);
#endif
  if (symbol == nullptr) std::printf("FAIL: the module exports no %s\n", name);
  return symbol;
}

// ---- Descriptor table ----------------------------------------------------

struct Label {
  const char* bytes;  // code page 932, zero-terminated
  size_t length;      // bytes without the terminator
};

// 縦(TOP) 横(TOP) 縦(BOT) 横(BOT) 縦 横 高さ 幅
const Label kTrackLabels[8] = {
    {"\x8f\x63(TOP)", 7}, {"\x89\xa1(TOP)", 7}, {"\x8f\x63(BOT)", 7}, {"\x89\xa1(BOT)", 7},
    {"\x8f\x63", 2},      {"\x89\xa1", 2},      {"\x8d\x82\x82\xb3", 4}, {"\x95\x9d", 2},
};
// 端の処理 60fps フィールド反転 範囲の表示
const Label kCheckLabels[4] = {
    {"\x92\x5b\x82\xcc\x8f\x88\x97\x9d", 8},
    {"60fps", 5},
    {"\x83\x74\x83\x42\x81\x5b\x83\x8b\x83\x68\x94\xbd\x93\x5d", 14},
    {"\x94\xcd\x88\xcd\x82\xcc\x95\x5c\x8e\xa6", 10},
};
const int32_t kTrackDefaults[8] = {0, 0, 0, 0, 0, 0, 480, 640};
const int32_t kTrackMinimums[8] = {-256, -256, -256, -256, 0, 0, 1, 1};
const int32_t kTrackMaximums[8] = {256, 256, 256, 256, 2048, 2048, 2048, 2048};
const int32_t kCheckDefaults[4] = {0, 0, 0, 0};

void CheckString(uint32_t address, const char* expected, size_t length, const char* what) {
  char message[160];
  std::snprintf(message, sizeof message, "%s is \"%s\" (%u bytes)", what, expected, static_cast<unsigned>(length));
  if (!Check(address != 0, message)) return;
  const char* actual = Pointer<char>(address);
  Check(std::strlen(actual) == length && std::memcmp(actual, expected, length + 1) == 0, message);
}

void CheckLabels(const unsigned char* table, int offset, const Label* labels, int count, const char* what) {
  char message[96];
  std::snprintf(message, sizeof message, "%s label array at %d is non-null", what, offset);
  if (!Check(Get32(table, offset) != 0, message)) return;
  const uint32_t* array = Pointer<uint32_t>(Get32(table, offset));
  for (int i = 0; i < count; ++i) {
    std::snprintf(message, sizeof message, "%s label %d", what, i);
    CheckString(array[i], labels[i].bytes, labels[i].length, message);
  }
}

void CheckValues(const unsigned char* table, int offset, const int32_t* expected, int count, const char* what) {
  char message[96];
  std::snprintf(message, sizeof message, "%s array at %d is non-null", what, offset);
  if (!Check(Get32(table, offset) != 0, message)) return;
  const int32_t* array = Pointer<int32_t>(Get32(table, offset));
  for (int i = 0; i < count; ++i) {
    std::snprintf(message, sizeof message, "%s[%d] is %d (found %d)", what, i, expected[i], array[i]);
    Check(array[i] == expected[i], message);
  }
}

void CheckZeroFields(const unsigned char* table, int first, int last) {
  for (int offset = first; offset <= last; offset += 4) {
    char message[64];
    std::snprintf(message, sizeof message, "table field at %d is 0 (found 0x%08x)", offset, Get32(table, offset));
    Check(Get32(table, offset) == 0, message);
  }
}

void CheckTable(const unsigned char* table) {
  Check(Get32(table, 0) == 0x00040000u, "table flags at 0 are 0x00040000");
  CheckZeroFields(table, 4, 8);
  CheckString(Get32(table, 12), "Zelvane", 7, "filter name at 12");
  Check(Get32(table, 16) == 8, "track-bar count at 16 is 8");
  CheckLabels(table, 20, kTrackLabels, 8, "track-bar");
  CheckValues(table, 24, kTrackDefaults, 8, "track-bar default");
  CheckValues(table, 28, kTrackMinimums, 8, "track-bar minimum");
  CheckValues(table, 32, kTrackMaximums, 8, "track-bar maximum");
  Check(Get32(table, 36) == 4, "check-box count at 36 is 4");
  CheckLabels(table, 40, kCheckLabels, 4, "check-box");
  CheckValues(table, 44, kCheckDefaults, 4, "check-box default");
  Check(Get32(table, 48) != 0, "ProcessFrame entry at 48 is non-null");
  CheckZeroFields(table, 52, 80);
  CheckString(Get32(table, 84), "Zelvane 1.0", 11, "information string at 84");
  CheckZeroFields(table, 88, 136);
}

// ---- Host records and frames ---------------------------------------------

// The host's service table: the fifth routine counts its calls and answers
// g_serviceResult; the other four must never be called.
int32_t g_serviceResult = 1;
int g_serviceCalls = 0;
uint32_t g_lastHandle = 0;
int g_otherServiceCalls = 0;

int32_t HOST_CDECL RangeDisplayService(uint32_t editHandle) {
  ++g_serviceCalls;
  g_lastHandle = editHandle;
  return g_serviceResult;
}

int32_t HOST_CDECL ForbiddenService(uint32_t) {
  ++g_otherServiceCalls;
  return 0;
}

constexpr int kWidth = 8;
constexpr int kHeight = 4;
constexpr int kStride = 10;  // two pixels beyond the picture, which no case may touch

// Pixels as y, cb, cr triples of int16, rows of kStride pixels.
using Pixels = std::vector<int16_t>;

size_t Index(int row, int column, int component) {
  return (static_cast<size_t>(row) * kStride + column) * 3 + component;
}
int16_t& At(Pixels& pixels, int row, int column, int component) { return pixels[Index(row, column, component)]; }
int16_t At(const Pixels& pixels, int row, int column, int component) { return pixels[Index(row, column, component)]; }

// Deterministic values over the whole 16-bit range, -32768 included.
Pixels MakeFrame() {
  Pixels pixels(static_cast<size_t>(kHeight) * kStride * 3);
  uint32_t state = 12345;
  for (int16_t& value : pixels) {
    state = state * 1103515245u + 12345u;
    value = static_cast<int16_t>(state >> 16);
  }
  At(pixels, 1, 2, 1) = -32768;
  return pixels;
}

struct Host {
  unsigned char instance[128];
  unsigned char frame[64];
  uint32_t services[5];
  int32_t track[8];
  int32_t check[4];
  Pixels edit;
  Pixels temp;
};

// Records as the host lays them out. Bytes the module has no business with
// hold a pattern, so that a read of the wrong field is visible.
void InitHost(Host& host) {
  std::memset(host.instance, 0xA5, sizeof host.instance);
  std::memset(host.frame, 0x5A, sizeof host.frame);
  const ServiceFn forbidden = &ForbiddenService;
  const ServiceFn rangeDisplay = &RangeDisplayService;
  for (int i = 0; i < 4; ++i) host.services[i] = Address(reinterpret_cast<void*>(forbidden));
  host.services[4] = Address(reinterpret_cast<void*>(rangeDisplay));
  std::memcpy(host.track, kTrackDefaults, sizeof host.track);
  std::memset(host.check, 0, sizeof host.check);
  host.edit = MakeFrame();
  host.temp.assign(host.edit.size(), 0x3c3c);

  Put32(host.instance, 68, Address(host.track));
  Put32(host.instance, 72, Address(host.check));
  Put32(host.instance, 96, Address(host.services));

  Put32(host.frame, 0, 0);
  Put32(host.frame, 4, Address(host.edit.data()));
  Put32(host.frame, 8, Address(host.temp.data()));
  Put32(host.frame, 12, kWidth);
  Put32(host.frame, 16, kHeight);
  Put32(host.frame, 20, kStride);
  Put32(host.frame, 28, 0);
  Put32(host.frame, 60, 0xC0DE0000u);
}

// Runs one frame and checks what holds for every frame: the result, and that
// the host's records and settings come back unchanged.
void RunFrame(ProcessFrameFn processFrame, Host& host, const char* what) {
  unsigned char instanceBefore[sizeof host.instance];
  unsigned char frameBefore[sizeof host.frame];
  int32_t trackBefore[8];
  int32_t checkBefore[4];
  std::memcpy(instanceBefore, host.instance, sizeof instanceBefore);
  std::memcpy(frameBefore, host.frame, sizeof frameBefore);
  std::memcpy(trackBefore, host.track, sizeof trackBefore);
  std::memcpy(checkBefore, host.check, sizeof checkBefore);

  int32_t calleePopped = -1;
  const int32_t result = CallEntry(reinterpret_cast<const void*>(processFrame), host.instance, host.frame,
                                   &calleePopped);

  char message[160];
  std::snprintf(message, sizeof message, "%s: ProcessFrame returns 1 (found %d)", what, result);
  Check(result == 1, message);
  std::snprintf(message, sizeof message, "%s: ProcessFrame leaves its arguments to the caller (cdecl, popped %d)",
                what, calleePopped);
  Check(calleePopped == 0, message);
  std::snprintf(message, sizeof message, "%s: host records and settings are not written", what);
  Check(std::memcmp(instanceBefore, host.instance, sizeof instanceBefore) == 0 &&
            std::memcmp(frameBefore, host.frame, sizeof frameBefore) == 0 &&
            std::memcmp(trackBefore, host.track, sizeof trackBefore) == 0 &&
            std::memcmp(checkBefore, host.check, sizeof checkBefore) == 0,
        message);
}

void CheckPixels(const Pixels& actual, const Pixels& expected, const char* what) {
  for (int r = 0; r < kHeight; ++r) {
    for (int c = 0; c < kStride; ++c) {
      for (int k = 0; k < 3; ++k) {
        const size_t i = Index(r, c, k);
        if (actual[i] != expected[i]) {
          char message[160];
          std::snprintf(message, sizeof message, "%s: row %d column %d component %d is %d, expected %d", what, r, c,
                        k, actual[i], expected[i]);
          Check(false, message);
          return;
        }
      }
    }
  }
  Check(true, what);
}

// ---- Frame cases ---------------------------------------------------------

// The range display service: called once per frame with the frame's edit
// handle while check box 3 is on, never while it is off; a zero answer
// suppresses the drawing.
void CheckServiceCalls(ProcessFrameFn processFrame) {
  Host host;
  InitHost(host);
  const Pixels original = host.edit;
  g_serviceCalls = 0;

  for (uint32_t n = 0; n < 3; ++n) {
    Put32(host.frame, 28, n);
    Put32(host.frame, 60, 0xC0DE0000u + n);
    RunFrame(processFrame, host, "check box 3 off");
  }
  Check(g_serviceCalls == 0, "check box 3 off: the service is never called");
  CheckPixels(host.edit, original, "default settings: the frame is unchanged");

  host.check[3] = 7;  // any non-zero value is on
  g_serviceResult = 0;
  for (uint32_t n = 0; n < 3; ++n) {
    const uint32_t handle = 0xC0DE0100u + n * 0x1111u;
    Put32(host.frame, 28, n);
    Put32(host.frame, 60, handle);
    RunFrame(processFrame, host, "check box 3 on, service 0");
    char message[96];
    std::snprintf(message, sizeof message, "frame %u: one service call with the edit handle (calls %d)", n,
                  g_serviceCalls);
    Check(g_serviceCalls == static_cast<int>(n) + 1 && g_lastHandle == handle, message);
  }
  CheckPixels(host.edit, original, "service result 0: nothing is drawn");
  Check(g_otherServiceCalls == 0, "no other host service routine is called");
}

// The range display inverts the inclusive rectangle top..top+height,
// left..left+width, clipped to the picture.
void CheckRangeDisplay(ProcessFrameFn processFrame) {
  struct Case {
    int32_t top, left, height, width;
    int firstRow, lastRow, firstColumn, lastColumn;
  };
  const Case cases[] = {
      {1, 2, 1, 3, 1, 2, 2, 5},    // one row and three columns more than the pass region
      {2, 5, 9, 40, 2, 3, 5, 7},   // clipped at the far edges, stride padding untouched
      {0, 0, 480, 640, 0, 3, 0, 7},  // the defaults cover the whole small frame
  };
  for (const Case& c : cases) {
    Host host;
    InitHost(host);
    host.track[4] = c.top;
    host.track[5] = c.left;
    host.track[6] = c.height;
    host.track[7] = c.width;
    host.check[3] = 1;
    g_serviceResult = 1;
    g_serviceCalls = 0;
    Pixels expected = host.edit;
    for (int r = c.firstRow; r <= c.lastRow; ++r) {
      for (int col = c.firstColumn; col <= c.lastColumn; ++col) {
        At(expected, r, col, 0) = static_cast<int16_t>(4095 - At(expected, r, col, 0));
        At(expected, r, col, 1) = static_cast<int16_t>(-At(expected, r, col, 1));
        At(expected, r, col, 2) = static_cast<int16_t>(-At(expected, r, col, 2));
      }
    }
    char what[96];
    std::snprintf(what, sizeof what, "range display top %d left %d height %d width %d", c.top, c.left, c.height,
                  c.width);
    RunFrame(processFrame, host, what);
    Check(g_serviceCalls == 1, "range display: the service is called once");
    CheckPixels(host.edit, expected, what);
  }
}

// A whole-pixel shift inside a region covering the frame: the top field by +8
// (one pixel right), the bottom field by -8 (one pixel left). The pixel whose
// source lies outside the region keeps its value; stride padding is untouched.
Pixels ExpectShifted(const Pixels& original, bool top, bool bottom) {
  Pixels expected = original;
  for (int r = 0; r < kHeight; ++r) {
    const bool topRow = r % 2 == 0;
    if (topRow ? !top : !bottom) continue;
    for (int c = 0; c < kWidth; ++c) {
      const int source = topRow ? c - 1 : c + 1;
      if (source < 0 || source >= kWidth) continue;
      for (int k = 0; k < 3; ++k) At(expected, r, c, k) = At(original, r, source, k);
    }
  }
  return expected;
}

// Which fields move: both unless "60fps" (check box 1) is on; then the frame
// number's parity, inverted by flag 0x00010000 and again by check box 2.
void CheckFieldShifts(ProcessFrameFn processFrame) {
  struct Case {
    int32_t oneFieldPerFrame, invertParity;
    uint32_t flags, frameNumber;
    bool top, bottom;
  };
  const Case cases[] = {
      {0, 1, 0x00010000u, 1, true, true},
      {1, 0, 0x00000000u, 6, true, false},
      {1, 0, 0x00000000u, 7, false, true},
      {1, 0, 0x00010000u, 6, false, true},
      {1, 0, 0xFFFEFFFFu, 6, true, false},  // only bit 0x00010000 of the flags counts
      {1, 1, 0x00000000u, 6, false, true},
      {1, 1, 0x00010000u, 6, true, false},
      {1, 1, 0x00010000u, 7, false, true},
  };
  for (const Case& c : cases) {
    Host host;
    InitHost(host);
    host.track[1] = 8;
    host.track[3] = -8;
    host.check[1] = c.oneFieldPerFrame;
    host.check[2] = c.invertParity;
    Put32(host.frame, 0, c.flags);
    Put32(host.frame, 28, c.frameNumber);
    const Pixels expected = ExpectShifted(host.edit, c.top, c.bottom);
    char what[128];
    std::snprintf(what, sizeof what, "shift: 60fps %d invert %d flags 0x%08x frame %u", c.oneFieldPerFrame,
                  c.invertParity, c.flags, c.frameNumber);
    g_serviceCalls = 0;
    RunFrame(processFrame, host, what);
    CheckPixels(host.edit, expected, what);
    Check(g_serviceCalls == 0, "shift with check box 3 off: the service is not called");
  }
}

// Fractional shifts through the host's calling environment: a host process
// commonly runs the x87 unit at 53-bit precision and may leave MMX state
// behind, neither of which may change the interpolation weights. An impulse
// of 32767 in y and -32768 in cb, shifted by -d/8 (phase d, no whole offset),
// lands weight i of that phase in column 5 - i.
void CheckFractionalWeights(ProcessFrameFn processFrame) {
  constexpr int32_t kWeights[8][4] = {
      {0, 32768, 0, 0},           {-1962, 31626, 3244, -140},   {-2748, 28462, 7634, -580},
      {-2654, 23845, 12847, -1269}, {-2048, 18432, 18432, -2048}, {-1269, 12847, 23845, -2654},
      {-580, 7634, 28462, -2748}, {-140, 3244, 31626, -1962},
  };
  for (int phase = 1; phase < 8; ++phase) {
    Host host;
    InitHost(host);
    std::fill(host.edit.begin(), host.edit.end(), int16_t{0});
    At(host.edit, 0, 4, 0) = 32767;
    At(host.edit, 0, 4, 1) = -32768;
    host.track[1] = -phase;
    Pixels expected = host.edit;
    At(expected, 0, 4, 0) = 0;
    At(expected, 0, 4, 1) = 0;
    for (int i = 0; i < 4; ++i) {
      At(expected, 0, 5 - i, 0) = static_cast<int16_t>(kWeights[phase][i] * 32767 / 32768);
      At(expected, 0, 5 - i, 1) = static_cast<int16_t>(-kWeights[phase][i]);
    }
    char what[96];
    std::snprintf(what, sizeof what, "phase %d weights under 53-bit x87 precision and dirty MMX state", phase);
#if defined(__i386__)
    uint16_t callerControl;
    __asm__ volatile("fnstcw %0" : "=m"(callerControl));
    const uint16_t precision53 = static_cast<uint16_t>((callerControl & ~0x0300) | 0x0200);
    __asm__ volatile("fldcw %0" : : "m"(precision53));
    __asm__ volatile("pxor %mm0, %mm0");
#endif
    RunFrame(processFrame, host, what);
#if defined(__i386__)
    __asm__ volatile("emms");
    __asm__ volatile("fldcw %0" : : "m"(callerControl));
#endif
    CheckPixels(host.edit, expected, what);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: %s <module path>\n", argv[0]);
    return 2;
  }
  const auto getFilterTable = reinterpret_cast<GetFilterTableFn>(LoadModuleSymbol(argv[1], "GetFilterTable"));
  if (getFilterTable == nullptr) return 1;

  const unsigned char* table = getFilterTable();
  if (!Check(table != nullptr, "GetFilterTable returns a table")) return 1;
  Check(getFilterTable() == table, "GetFilterTable returns the same address twice");
  CheckTable(table);

  const auto processFrame = reinterpret_cast<ProcessFrameFn>(static_cast<uintptr_t>(Get32(table, 48)));
  if (processFrame != nullptr) {
    CheckServiceCalls(processFrame);
    CheckRangeDisplay(processFrame);
    CheckFieldShifts(processFrame);
    CheckFractionalWeights(processFrame);
  }

  std::printf("host contract: %d checks, %d failed\n", g_checks, g_failures);
  return g_failures == 0 ? 0 : 1;
}
