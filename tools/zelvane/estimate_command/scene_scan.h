// `zelvane estimate --scenes`: the stretches of a clip whose misalignment
// differs, each with its own answer.
//
// One pass reads every frame in order, finds the picture cuts
// (picture_cuts) and keeps a few consecutive frame pairs of each shot, which
// a second thread measures while reading goes on. Neighbouring shots whose
// measurements agree within 1/8 on both axes join into one segment; a cut
// alone never splits. Shots that cannot be measured (black frames, or too
// short) split nothing: lying between two segments that differ they become
// a segment of their own, marked unknown. Each segment is then estimated as
// `zelvane estimate --frames FIRST:LAST` estimates it, from frames spread
// over it (read again by number where the input allows, else from the pairs
// kept while reading), and neighbours join where their answers came out
// equal or within the estimator's scatter (JoinedEstimateFitsBoth).
//
// Memory stays bounded on a pipe: a few shots wait for measuring at a time,
// each shot and segment keeps at most 2 × kEstimatePairs pairs (fewer for
// large frames, so that all held at once stay near kAutoHoldBytes), and
// segments settle as the scan goes, letting go of their pairs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelvane/estimate_command/clip_estimate.h"
#include "tools/zelvane/estimate_command/clip_sampler.h"
#include "tools/zelvane/filter_job.h"
#include "tools/zelvane/y4m_stream.h"

// What a segment's answer rests on.
enum class SegmentKind { kMeasured, kBlack, kTooShort };

struct SceneSegment {
  int64_t first = 0;
  int64_t last = 0;
  SegmentKind kind = SegmentKind::kMeasured;
  // The estimate on the segment alone; for unknown segments no shifts, a
  // confidence of 0 and a message that says why.
  EstimateOutcome outcome;
  int32_t framesSampled = 0;
};

struct SceneScan {
  Y4mHeader header;
  // The frames scanned: first .. first + frameCount - 1.
  int64_t firstFrame = 0;
  int64_t frameCount = 0;
  // Picture cuts found (a frame that starts a shot, the first one aside).
  int64_t cuts = 0;
  // The input ended inside the frame after the whole ones.
  Y4mCutFrame cut;
  std::vector<SceneSegment> segments;
};

// Whether two neighbouring segments with answers `a` and `b` are one
// misalignment measured with the estimator's scatter, given `joined`, the
// estimate of both as one: the same answer; or answers 1/8 apart and the
// joined estimate as confident as the less confident of them; or 2/8 apart,
// that confidence too, the joined frames agreeing among themselves (no
// stretches) and the joined answer no further from either than they lie from
// each other. Answers further apart are a change.
bool JoinedEstimateFitsBoth(const FieldMisalignment& a, const FieldMisalignment& b, const FieldMisalignment& joined);

// Scans the frames of `range` of the input from where it stands. A last
// frame the input ends inside ends the scan (scan->cut); any other fault
// fails with a message.
bool ScanScenes(Y4mInput* input, const FrameRange& range, const EstimateChoice& choice, SceneScan* scan,
                std::string* error);

// The same over frames held in memory, numbered from 0.
void ScanHeldScenes(const Y4mHeader& header, const std::vector<Y4mFrame>& frames, const EstimateChoice& choice,
                    SceneScan* scan);
