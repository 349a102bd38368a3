// Every tuning value of the estimator, with what it does. Planes are scaled
// 0 (black) .. 1 (white); displacements are in pixels and field lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace estimate_tuning {

// ---- Block measurement ----
// Noise values here are on the estimator's noise index (about a quarter of
// the smoothed field's deviation for white noise; see MeasurePair).
// A block's final match must correlate at least this well, after the
// reference is brought to the block's brightness and contrast.
constexpr double kFinalCorrelation = 0.6;
// The same on the reduced levels and for whole-plane matches, where the
// planes are blurrier and the starting point rougher.
constexpr double kCoarseCorrelation = 0.3;
// Gauss-Newton steps per refinement, and the step below which it stops.
constexpr int32_t kRefineIterations = 12;
constexpr double kRefineConvergedStep = 2e-3;
// Largest number of blocks measured per sampled frame.
constexpr size_t kBlocksPerFrame = 40;
// A block's texture (the smaller eigenvalue of its gradient structure tensor
// per pixel) must reach this, and this many times the texture the frame's
// noise alone would give, or the block is too flat to measure.
constexpr double kMinimumTexture = 2e-7;
constexpr double kTextureOverNoise = 1.5;
// Blocks are measured on the finest pyramid level whose noise (each level
// halves it) is at most this, going no coarser than kCoarsestFinestLevel.
constexpr double kNoiseOnFinestLevel = 0.01;
// A coarser level is also taken while fewer than kFewestBlocksPerFrame
// blocks are textured enough on the finer one.
constexpr int32_t kCoarsestFinestLevel = 2;
constexpr size_t kFewestBlocksPerFrame = 12;
// Sampled pairs a measurement cache keeps: a few minutes of a scan's shots,
// about 6 KB each.
constexpr size_t kCachedPairs = 2048;
// A block whose displacement, measured on the planes smoothed once more,
// moves by more than this is dominated by aliasing, noise or coding
// artefacts and is left out.
constexpr double kScaleDisagreement = 0.12;
// Noise moves both measurements on its own: the tolerance grows by this many
// samples per unit of the frame's noise deviation.
constexpr double kScaleDisagreementPerNoise = 10.0;

// Letterbox and pillarbox bars: rows and columns at the field's edges whose
// mean is at most kBarLevel and whose deviation (noise) at most kBarDeviation
// are left out, with kBarEdgeRows rows and kBarEdgeColumns columns of the
// bars' edges. Bars that would leave less than half the field are a dark
// picture instead, and stay in.
constexpr double kBarLevel = 0.11;
constexpr double kBarDeviation = 0.04;
constexpr int32_t kBarEdgeRows = 3;
constexpr int32_t kBarEdgeColumns = 6;

// Blocks are weighted by their squared gradient over the frame's noise
// variance; noise below this (quantization alone) counts as this.
constexpr double kLeastWeightingNoise = 1e-3;

// The robust centre narrows its inliers to those within three spreads of
// their own median at most this many times.
constexpr int32_t kCentreRounds = 4;
// The answer leaves out places (block positions measured in several frames)
// whose mean lies more than kStrayPlaceSpreads robust spreads of the places'
// means from their median on an axis, and at least kStrayPlaceFloor away
// (pixels or field lines). Only places with kFewestSamplesPerPlace samples
// have a mean, and only kFewestPlaces such places have a spread.
constexpr double kStrayPlaceSpreads = 3.0;
constexpr double kStrayPlaceFloor = 0.03;
constexpr size_t kFewestSamplesPerPlace = 2;
constexpr size_t kFewestPlaces = 5;

// ---- Motion and overlays ----
// Motion below this (per frame) counts as standing still.
constexpr double kStillMotion = 0.06;
// A clip stands still where its blocks' motion varies no more than its
// noise, its median stays below kStillMotion, and at most
// kStillClipMovingShare of its blocks move by kStillClipOutlyingMotion or
// more (beyond what noise gives a still block; more is a moving picture,
// whatever the rest do). Its sampled frames are then averaged in up to
// kStillGroups runs of consecutive frames, of at least kFramesPerStillGroup
// each, and measured as such: the noise, and what a coder made of it in
// both fields alike, differ from frame to frame and pull every frame's
// match towards the fields' coincidence; in an average they weigh less.
constexpr double kStillClipOutlyingMotion = 1.0;
constexpr double kStillClipMovingShare = 0.05;
constexpr int32_t kStillGroups = 6;
constexpr int32_t kFramesPerStillGroup = 3;
// Motion above this counts as clearly moving; with at least
// kMovingBlocksForOverlays such blocks, making up a quarter of all, still
// blocks are taken for overlays and left out.
constexpr double kMovingMotion = 0.25;
constexpr int32_t kMovingBlocksForOverlays = 12;
// Where a frame has at least kMovingBlocksPerFrameForShare clearly moving
// blocks, its blocks moving by less than kOverlayMotionShare of their median
// motion, and by less than kNoisyStillMotion, stand still too: noise moves a
// still block's match a little, and an object moving slower than the rest
// is still part of the picture.
constexpr int32_t kMovingBlocksPerFrameForShare = 3;
constexpr double kOverlayMotionShare = 0.25;
constexpr double kNoisyStillMotion = 0.5;
// Still blocks are overlays however many they are where at least
// kMovingBlocksForOverlays moving ones, most of those moving, lie this far
// (on one axis) from their centre, and beyond the still ones' scatter.
constexpr double kOverlayDisagreement = 0.2;
// Moving blocks that disagree with still ones are taken for the picture
// behind overlays where they span at least this share of the field (between
// the 10th and 90th percentiles of their positions on each axis) and more
// than the still ones.
constexpr double kMovingPictureArea = 0.25;
// A moving picture moves its blocks together: a moving block counts only
// with at least kAlikeMovingBlocks others of its frame whose motion lies
// within kMovingMotion, or kAlikeMotionShare of its own, on each axis. Noise
// alone makes single blocks of a still picture seem to move, each its own way.
constexpr int32_t kAlikeMovingBlocks = 1;
constexpr double kAlikeMotionShare = 0.25;
// Two frames' motions differ (so the clip is no steady pan) by more than
// this.
constexpr double kSteadyMotionTolerance = 0.15;

// ---- Fields mixed by a coder ----
// The blocks keeping more field difference replace the rest where the two
// halves' centres differ by more than this many standard errors on an axis,
// and by no more than kMixingLargestGap on either (a larger gap is aliasing
// or a second picture, not a coder's pull). A coder that codes the frame
// whole pulls a misalignment of a few pixels towards coincidence by more
// than 0.3 px; the confidence then counts the gap before the halves were
// parted (kMixingGapWeight), so that a second picture taken for a pull is
// not trusted.
constexpr double kMixingSignificance = 5.0;
constexpr double kMixingLargestGap = 0.6;
// Within a block, cells of the coder's grid where the fields coincide are
// left out of the block's measurement, in frames whose blockiness (see
// Blockiness) exceeds kCodedBlockiness: no uncoded clip of two draws reached
// it (the largest read 0.11), 60 % of the coded ones did. A cell is
// kCoderCellWidth samples by kCoderCellHeight field lines: a transform block
// of 8 × 8 frame samples, which a coder codes as part of a frame or of a
// field. Cells of 16 × 8 (a macroblock) and 4 × 4 did as well or worse on
// the tuning seeds. A block of which more than kMostlyMergedCells of the
// cells coincide is measured whole: too little of it is left.
constexpr int32_t kCoderCellWidth = 8;
constexpr int32_t kCoderCellHeight = 4;
constexpr double kCodedBlockiness = 0.15;
constexpr double kMostlyMergedCells = 0.75;
// The blocks' misalignments falling off with their pull's reach (1/√weight)
// by this many standard errors of the slope show a coder's pull, and the
// answer is taken where the reach vanishes (see CentreWithoutCoderPull);
// from at least kFewestPullSamples blocks near the centre, and no further
// than kMixingLargestGap from it. 3 moved more answers away from the truth
// than towards it on the tuning seeds (6 against 4).
constexpr double kPullSignificance = 5.0;
constexpr int32_t kFewestPullSamples = 20;

// ---- Agreement and the timing ----
// Two samples agree when their misalignments are this close, or within
// kAgreementOverScatter times the robust scatter of one sample where the
// measurements are noisier.
constexpr double kAgreement = 0.1;
constexpr double kAgreementOverScatter = 2.0;
// The expected timing gives way only to a timing under which this many more
// samples agree, and at least this share of all samples more. Blocks lying
// across the edge of a still inset or logo measure part of the motion and
// may agree under another timing by chance; they are rarely more than a
// sixth of all.
constexpr int32_t kDecisiveSamples = 6;
constexpr double kDecisiveShare = 0.2;
// Two timings' counts differ by chance by about the root of their sum (the
// samples near one centre and not the other); the winner's lead must reach
// this many such deviations too. It tells where samples are few: 15 against
// 7 of 39 noisy samples outvoted a true tag.
constexpr double kDecisiveDeviations = 2.5;
// The motion tells the timings apart only where the middle 80 % of the
// blocks' motions spans more than this many times what the motion's noise
// alone spans, plus kLeastMotionVariation (pixels per frame), on one axis.
constexpr double kMotionVariationOverNoise = 1.2;
constexpr double kLeastMotionVariation = 0.02;
// Objects moving over a still picture tell the timings apart by their own
// blocks: those whose half motion, which parts the interlaced timings from
// the progressive one, spans at least this many agreement tolerances.
constexpr double kObjectTimingSeparation = 2.0;
// Telecined film: a frame whose centre agrees with the clip's under no delay
// shows one film frame; the rest mix two. Between these shares of mixed
// frames (3:2 pulldown mixes 2 of 5).
constexpr double kFewestMixedFrames = 0.2;
constexpr double kMostMixedFrames = 0.5;
// Groups of whole and mixed frames this close to even (the smaller one's
// share) are told apart by the field order rather than by their sizes.
constexpr double kEvenFilmGroups = 0.45;
// Frames of a phase that mostly looks whole that may look mixed without
// refusing the film cadence: this share of the frames measured, and at
// least one (a cut, or a stray measurement, in a densely sampled clip).
constexpr double kMixedFramesOutOfCadence = 0.1;
// A measured timing that contradicts the expected one is reported (with
// the retag that fixes the stream) only with an answer at least this
// confident: below it the measurements disagree too much to tell the user
// to change the stream.
constexpr double kContradictionConfidence = 0.1;

// Blocks behind the answer must span at least this share of the field
// (between the 10th and 90th percentiles of their positions on each axis);
// less is an overlay, an inset or a caption as likely as the picture.
constexpr double kSmallestAgreeingArea = 0.15;
// A group of samples agreeing on another misalignment, at least this share
// of the samples behind the answer, makes the answer uncertain.
constexpr double kRivalGroupShare = 0.25;
// Such a group covering this many times the cells of the field (of
// kCoverageCells × kCoverageCells) that the answer's samples cover is the
// picture, and the answer's samples an overlay, an inset or a caption whose
// detail outnumbers the picture's: the answer follows the group.
constexpr double kWiderGroupCoverage = 1.5;
constexpr int32_t kCoverageCells = 8;

// ---- Changes over the clip ----
// A stretch holds frames whose centres lie this close to its median (on
// both axes), at least kFramesPerStretch of them; neighbouring stretches
// differ by at least kStretchChange on one axis.
constexpr double kStretchDisagreement = 0.2;
constexpr double kStretchChange = 0.3;
constexpr int32_t kFramesPerStretch = 2;

// Frames that neither agree with the answer nor form stretches of their
// own: a share of the sampled frames at least this large, and at least
// kFewestFramesOff of them, lying off the answer by more than
// kFrameDisagreement (and three times the frames' spread) on an axis makes
// it uncertain. A coder that flattened the fields' difference in part of a
// clip gave an answer that fitted 12 of its 18 frames at confidence 0.96.
constexpr double kFrameDisagreement = 0.25;
constexpr double kFramesOffShare = 0.2;
constexpr int32_t kFewestFramesOff = 2;

// ---- Confidence ----
// The standard error counts at most this many frames' measurements: beyond
// it, errors every frame shares (a coder's pull, aliasing) outweigh what the
// scatter still shows.
constexpr double kIndependentFrames = 12.0;
// The share of the gap between the blocks a coder mixed less and the rest
// counted into the standard error (eighths): the gap is a lower bound on the
// pull, but part of it is the two halves' own scatter, counted already.
constexpr double kMixingGapWeight = 0.5;
// Fewer measurements than this give a low confidence whatever they say.
constexpr int32_t kFewestMeasurements = 6;
// Full confidence needs this many agreeing measurements, from at least this
// many frames, and at least this share of all measurements agreeing.
constexpr double kFullMeasurements = 20.0;
constexpr double kFullFrames = 4.0;
constexpr double kFullAgreeingShare = 0.5;
// The method's own bias (eighths) taken off the distance to the rounding
// boundary, and its floor on the standard error (eighths).
constexpr double kBiasEighths = 0.08;
constexpr double kErrorFloorEighths = 0.06;
// The standard error (eighths) added per unit of blockiness (steps across
// 8 × 8 block borders over steps elsewhere, less one) above what pictures
// that were never block-coded show; at most one unit counted.
constexpr double kBlockinessEighths = 3.0;
constexpr double kUncodedBlockiness = 0.08;
// Blockiness caps every step at this many times a line's mean step off the
// coder's grid, so that a few hard edges drawn on the grid do not count as
// one.
constexpr double kBlockinessStepCap = 2.0;
// The ceiling on the confidence where the answer rests on an assumption
// (the timing of a steady pan, fields that are the same picture, a
// misalignment that changes).
constexpr double kAssumedCeiling = 0.45;
// A vertical answer this close (field lines) to a half line off a whole one
// is what fields showing the same picture give.
constexpr double kSamePictureTolerance = 0.07;

}  // namespace estimate_tuning
