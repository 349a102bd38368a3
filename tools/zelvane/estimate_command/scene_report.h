// What `zelvane estimate --scenes` prints: a table of the segments for
// people, or a JSON list of them for scripts (and for `zelvane --settings`).
#pragma once

#include <string>

#include "tools/zelvane/estimate_command/scene_scan.h"

// One line on the input, then a table: first and last frame, the tool
// options, the plug-in's track bars and the confidence of each segment;
// then the notes, each naming its segment's frames. `input` names the
// input ('-': standard input).
std::string SceneTextReport(const SceneScan& scan, const std::string& input);

// A JSON list on one line: per segment "first" and "last" (frame numbers
// from 0, both included), then the members of `zelvane estimate --json`'s
// object for that segment.
std::string SceneJsonReport(const SceneScan& scan);

// The options of one segment, or what an unknown one is.
std::string SegmentOptionText(const SceneSegment& segment);
