#include "plugin/settings.h"

// Code page 932 bytes of 縦(TOP), 横(TOP), 縦(BOT), 横(BOT), 縦, 横, 高さ, 幅.
const char* const kTrackBarLabels[kTrackBarCount] = {
    "\x8f\x63(TOP)", "\x89\xa1(TOP)", "\x8f\x63(BOT)", "\x89\xa1(BOT)",
    "\x8f\x63",      "\x89\xa1",      "\x8d\x82\x82\xb3", "\x95\x9d",
};

// Code page 932 bytes of 端の処理, 60fps, フィールド反転, 範囲の表示.
const char* const kCheckBoxLabels[kCheckBoxCount] = {
    "\x92\x5b\x82\xcc\x8f\x88\x97\x9d",
    "60fps",
    "\x83\x74\x83\x42\x81\x5b\x83\x8b\x83\x68\x94\xbd\x93\x5d",
    "\x94\xcd\x88\xcd\x82\xcc\x95\x5c\x8e\xa6",
};

const int32_t kTrackBarDefaults[kTrackBarCount] = {0, 0, 0, 0, 0, 0, 480, 640};
const int32_t kTrackBarMinimums[kTrackBarCount] = {-256, -256, -256, -256, 0, 0, 1, 1};
const int32_t kTrackBarMaximums[kTrackBarCount] = {256, 256, 256, 256, 2048, 2048, 2048, 2048};
const int32_t kCheckBoxDefaults[kCheckBoxCount] = {0, 0, 0, 0};
