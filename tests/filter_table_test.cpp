/*
 * Checks the filter table the plug-in gives the host. GetFilterTable must return the same pointer
 * on two calls. The test checks the table's flags, name, information text, frame callback, the
 * defaults and limits of its eight track bars and its four zeroed check boxes. It then checks that
 * each label is the code page 932 encoding of its Japanese text. ToCodePage932 converts the
 * expected UTF-8 text with iconv, so labels are compared as bytes.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "host/host_interface.h"
#include "plugin/frame_driver.h"

namespace {

// Returns the CP932 bytes of `utf8`. If iconv has no CP932 converter, it fails the test and
// returns an empty string. A failed conversion also fails the test but returns the bytes converted
// before the failure.
std::string ToCodePage932(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no CP932 converter";
    return {};
  }
  // iconv takes non-const input pointers, so it works on a copy.
  std::string in = utf8;
  // CP932 takes at most two bytes per character and UTF-8 at least one, so twice the input length
  // always holds the output.
  std::string out(in.size() * 2, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size();
  size_t outLeft = out.size();
  const size_t result = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(converter);
  EXPECT_NE(result, static_cast<size_t>(-1)) << utf8;
  // outLeft counts the unused tail, so this keeps only the bytes iconv wrote.
  out.resize(out.size() - outLeft);
  return out;
}

struct LabelCase {
  const char* utf8;
  size_t bytes;
};

// In CP932 each kanji or kana takes two bytes and each ASCII character one. So 縦(TOP) is 2 + 5 = 7
// bytes, and フィールド反転, seven characters, is 14.
const LabelCase kTrackLabels[] = {{"縦(TOP)", 7}, {"横(TOP)", 7}, {"縦(BOT)", 7}, {"横(BOT)", 7},
                                  {"縦", 2},      {"横", 2},      {"高さ", 4},    {"幅", 2}};
const LabelCase kCheckLabels[] = {{"端の処理", 8}, {"60fps", 5}, {"フィールド反転", 14}, {"範囲の表示", 10}};

TEST(FilterTable, DescribesTheFilterToTheHost) {
  FilterTable* table = GetFilterTable();
  ASSERT_EQ(GetFilterTable(), table);
  EXPECT_EQ(table->flags, 0x00040000u);
  EXPECT_EQ(table->reserved0, 0);
  EXPECT_EQ(table->reserved1, 0);
  EXPECT_STREQ(table->name, "Zelvane");
  EXPECT_STREQ(table->information, "Zelvane 1.0");
  EXPECT_EQ(table->processFrame, &ProcessFrame);
  ASSERT_EQ(table->trackCount, 8);
  ASSERT_EQ(table->checkCount, 4);
  // Shifts 0..3 span -256..256. Bars 4 and 5 start the region at 0, and bars 6 and 7 default it to
  // 480 rows by 640 columns.
  const int32_t defaults[] = {0, 0, 0, 0, 0, 0, 480, 640};
  const int32_t minimums[] = {-256, -256, -256, -256, 0, 0, 1, 1};
  const int32_t maximums[] = {256, 256, 256, 256, 2048, 2048, 2048, 2048};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(table->trackDefaults[i], defaults[i]) << i;
    EXPECT_EQ(table->trackMinimums[i], minimums[i]) << i;
    EXPECT_EQ(table->trackMaximums[i], maximums[i]) << i;
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table->checkDefaults[i], 0) << i;
  for (uint32_t field : table->reserved2) EXPECT_EQ(field, 0u);
  for (uint32_t field : table->reserved3) EXPECT_EQ(field, 0u);
}

TEST(FilterTable, LabelsAreTheCodePage932BytesOfTheirText) {
  const FilterTable* table = GetFilterTable();
  for (int i = 0; i < 8; ++i) {
    // The length is checked on its own so a label cut short fails with a byte count as well as a
    // mismatch.
    EXPECT_EQ(std::strlen(table->trackLabels[i]), kTrackLabels[i].bytes) << kTrackLabels[i].utf8;
    EXPECT_EQ(std::string(table->trackLabels[i]), ToCodePage932(kTrackLabels[i].utf8)) << kTrackLabels[i].utf8;
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::strlen(table->checkLabels[i]), kCheckLabels[i].bytes) << kCheckLabels[i].utf8;
    EXPECT_EQ(std::string(table->checkLabels[i]), ToCodePage932(kCheckLabels[i].utf8)) << kCheckLabels[i].utf8;
  }
}

}  // namespace
