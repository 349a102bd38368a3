// What `zelvane estimate` prints: the text report, the JSON object, and the
// notes that say more than the numbers (also printed by --auto).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/field_estimate.h"
#include "tools/zelvane/estimate_command/clip_estimate.h"
#include "tools/zelvane/estimate_command/clip_sampler.h"
#include "tools/zelvane/field_correction.h"

// The report for people: where the bottom field sits, in words and eighths,
// the options and track-bar values that correct it, the confidence, the
// combing before and after, and the notes. `input` names the input ('-':
// standard input); `stretchGiven` says the clip is a --frames stretch.
std::string EstimateTextReport(const EstimateOutcome& outcome, const ClipSample& clip, const std::string& input,
                               bool stretchGiven);

// The report for scripts: one JSON object on one line, keys in a fixed order.
std::string EstimateJsonReport(const EstimateOutcome& outcome, const ClipSample& clip);

// The members of that object without its braces, for a clip of `frames`
// frames of which `framesSampled` were sampled, from a stream whose I tag is
// `interlaceTag`.
std::string EstimateJsonMembers(const EstimateOutcome& outcome, int64_t frames, int32_t framesSampled,
                                char interlaceTag);

// The plug-in's four shift track bars as the report prints them:
// "0 縦(TOP) = 0, 1 横(TOP) = 0, 2 縦(BOT) = -3, 3 横(BOT) = -21".
std::string TrackBarValuesText(const FieldCorrection& correction);

// The correction as filter options; "(none: all shifts 0)" when there is
// nothing to shift.
std::string CorrectionOptionText(const FieldCorrection& correction);

// The notes beyond the estimator's message (its reason for a low
// confidence), one sentence each: a measured field timing that contradicts
// the expected one, with the ffmpeg filter that retags the stream, and the
// stretches of the clip whose misalignment differs, when there are two or
// more. `settings` are those the estimate ran with; `interlaceTag` is the
// stream's I tag, 0 for none.
std::vector<std::string> EstimateNotesAfterMessage(const FieldMisalignment& found, const EstimateSettings& settings,
                                                   char interlaceTag);

// The notes as text: one "note: " line each, the estimator's message first;
// empty when there is nothing to note.
std::string EstimateTextNotes(const FieldMisalignment& found, const EstimateSettings& settings, char interlaceTag);

// The JSON report's last members, from "message" on, without the closing
// brace: "message" (the estimator's alone), "timing-given",
// "timing-contradicts-expected", "stretches" ([first frame, last frame,
// misalignment right, down in eighths] each) and "notes" (those after the
// message, as strings).
std::string EstimateJsonNotes(const FieldMisalignment& found, const EstimateSettings& settings, char interlaceTag);

// `text` as the inside of a JSON string.
std::string JsonEscaped(const std::string& text);
