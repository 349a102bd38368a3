// The parts of an estimate report that say more than the numbers: the notes
// of `zelvane estimate` (text and JSON) and of --auto.
#pragma once

#include <string>
#include <vector>

#include "estimate/field_estimate.h"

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
