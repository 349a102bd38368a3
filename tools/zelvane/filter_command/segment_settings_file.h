// The filter's --settings FILE: shifts per segment of frames, as the JSON
// list that `zelvane estimate --scenes --json` writes, or the same list
// written by hand.
#pragma once

#include <string>
#include <vector>

#include "tools/zelvane/filter_job.h"

// Reads `text`: a JSON list of objects, each with the whole numbers "first"
// and "last" (frames from 0, both included, first <= last) and any of
// "top-h", "top-v", "bottom-h", "bottom-v" (eighths, the plug-in's range;
// 0 when missing). Other members are ignored. Segments must come in frame
// order without overlapping. On failure returns false with a message that
// names the segment and the fault.
bool ParseSegmentSettings(const std::string& text, std::vector<SegmentShifts>* segments, std::string* error);

// The same from a file; the message names the file.
bool ReadSegmentSettingsFile(const std::string& path, std::vector<SegmentShifts>* segments, std::string* error);
