// Pixel buffers that sit flush against a no-access page, so that a read or a
// write one element past either end faults at once instead of touching
// memory that happens to be there. The buffer is placed flush against the page
// after it (over-reads fault) or the page before it (under-reads fault); the
// slack on the other side is filled with a sentinel and checked, so that
// writes there are caught as well.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/host_interface.h"

class PageGuardedPixels {
 public:
  enum class Flush { kAgainstPageAfter, kAgainstPageBefore };
  static constexpr unsigned char kSentinel = 0xa5;

  PageGuardedPixels(size_t pixels, Flush flush) : bytes_(pixels * sizeof(PixelYC)) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    dataPages_ = (bytes_ + page_ - 1) / page_ + 1;
    mapping_ = static_cast<unsigned char*>(
        mmap(nullptr, (dataPages_ + 2) * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapping_ == MAP_FAILED) {
      mapping_ = nullptr;
      return;
    }
    mprotect(mapping_, page_, PROT_NONE);
    mprotect(mapping_ + (dataPages_ + 1) * page_, page_, PROT_NONE);
    std::memset(mapping_ + page_, kSentinel, dataPages_ * page_);
    unsigned char* first = mapping_ + page_;
    data_ = reinterpret_cast<PixelYC*>(flush == Flush::kAgainstPageBefore ? first
                                                                            : first + dataPages_ * page_ - bytes_);
  }
  ~PageGuardedPixels() {
    if (mapping_ != nullptr) munmap(mapping_, (dataPages_ + 2) * page_);
  }
  PageGuardedPixels(const PageGuardedPixels&) = delete;
  PageGuardedPixels& operator=(const PageGuardedPixels&) = delete;

  bool ok() const { return mapping_ != nullptr; }
  PixelYC* data() { return data_; }

  // The bytes between the data and the no-access pages still hold the sentinel.
  bool SlackIntact() const {
    const unsigned char* first = mapping_ + page_;
    const unsigned char* dataBegin = reinterpret_cast<const unsigned char*>(data_);
    const unsigned char* dataEnd = dataBegin + bytes_;
    const unsigned char* last = first + dataPages_ * page_;
    for (const unsigned char* p = first; p < dataBegin; ++p) {
      if (*p != kSentinel) return false;
    }
    for (const unsigned char* p = dataEnd; p < last; ++p) {
      if (*p != kSentinel) return false;
    }
    return true;
  }

 private:
  size_t bytes_;
  size_t page_ = 0;
  size_t dataPages_ = 0;
  unsigned char* mapping_ = nullptr;
  PixelYC* data_ = nullptr;
};
