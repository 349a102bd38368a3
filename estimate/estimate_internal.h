// The estimator's building blocks, shared between its own files and open to
// its tests; not part of the library's interface.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/field_estimate.h"

// ---- Field planes (field_planes.cpp) ----

// A plane of floats with stride equal to width.
struct FloatPlane {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> samples;
  // The cubic B-spline coefficients of `samples` on pyramid levels (see
  // BuildPyramid); empty on other planes.
  std::vector<float> spline;
  float At(int32_t x, int32_t y) const { return samples[static_cast<size_t>(y) * width + x]; }
};

// Rows parity, parity + 2, ... of a frame, as floats times the view's scale.
FloatPlane ExtractField(const LumaPlaneView& frame, int32_t parity);

// The part of a field inside letterbox or pillarbox bars, less the bars'
// edges (see kBarLevel); the whole field where there are none. Bars and
// their edges are the same in both fields, whatever the picture's
// misalignment: measured with it, they pull the whole-field match, and every
// block that reaches them, towards none.
struct PictureArea {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};
PictureArea ActivePictureArea(const FloatPlane& field);

// `area` of `plane`, clipped to the plane; the plane itself, uncopied, where
// `area` holds all of it.
FloatPlane CropPlane(FloatPlane plane, const PictureArea& area);

// How much more the picture steps across the borders of 8 × 8 transform
// blocks than elsewhere (0 for a picture that never went through such a
// coder): block coding leaves edges on a fixed grid, the same in both
// fields, which pulls measured displacements towards the grid. Measured
// within `area` of `field` (bars' edges are no coder's grid).
double Blockiness(const FloatPlane& field, const PictureArea& area);

// The field under a vertical binomial filter (1 4 6 4 1) / 16: it keeps a
// field's own detail and damps what aliasing folds in near its Nyquist rate.
void SmoothFieldVertically(FloatPlane* field);

// The field under a horizontal filter (1 2 1) / 4, edge samples repeated.
// A noisy reference sampled at fractional positions has its noise averaged
// by an amount that depends on the fraction (least at whole samples, most
// at halves), which pulls noisy matches towards half-sample displacements;
// taking the finest detail out of both fields first leaves that pull
// little to work on. (Vertically, SmoothFieldVertically does the same.)
void SmoothFieldHorizontally(FloatPlane* field);

// Level 0 is the plane itself; each further level averages 2 × 2 samples of
// the one before, so a displacement d at level 0 is d / 2^level there.
// Every level carries its spline coefficients: displaced blocks are
// interpolated through the cubic B-spline, whose response stays flat far
// closer to the sampling limit than Catmull-Rom's. Catmull-Rom pulled
// matches of fine detail towards half samples, most on the reduced levels,
// where the same detail lies nearer the limit.
struct Pyramid {
  std::vector<FloatPlane> levels;
};
// `displaced` false leaves the coefficients out, for a plane that is only
// ever the one matched against, never sampled at displaced positions.
Pyramid BuildPyramid(FloatPlane base, int32_t levels, bool displaced = true);

// The deepest level at which a field of this size keeps enough samples for
// a search.
int32_t CoarsestLevel(int32_t width, int32_t height);

// The standard deviation of the plane's white noise, from the part of it
// that a smooth picture does not explain.
double NoiseDeviation(const FloatPlane& plane);

// ---- Displacement of blocks and planes (block_displacement.cpp) ----

// Catmull-Rom weights for a sample at fraction `fraction` (0..1) past the
// second of four neighbours.
void CubicWeights(double fraction, float weights[4]);
// The cubic B-spline's weights at that fraction, applied to a plane's
// spline coefficients.
void SplineWeights(double fraction, float weights[4]);

// out(x, y) = source(left + x − dx, top + y − dy) for a width × height block,
// interpolated separably: through the cubic B-spline where the source has
// its coefficients, with Catmull-Rom weights otherwise. Returns false,
// leaving `out` unspecified, when any tap would fall outside the source.
bool SampleDisplacedBlock(const FloatPlane& source, int32_t left, int32_t top, int32_t width, int32_t height, double dx,
                          double dy, float* out);

// The displacement d with moved(p) ≈ gain · reference(p − d) + offset over the
// block, refined from `dx`, `dy` by Gauss-Newton steps on both planes'
// gradients, each pixel's share weighted by `pixelWeights` (width × height,
// row by row; all 1 where null). Returns false when the block leaves the
// plane, the system is singular or the match stays poor (normalized
// correlation over the whole block below `minimumCorrelation`).
bool RefineBlockDisplacement(const FloatPlane& reference, const FloatPlane& moved, int32_t left, int32_t top,
                             int32_t width, int32_t height, double* dx, double* dy, double minimumCorrelation,
                             double* correlation, const float* pixelWeights = nullptr);

// The whole-plane translation of `moved` against `reference`, measured
// coarse to fine (integer search on a reduced pair, then block refinement);
// for tests and diagnostics. Returns false when nothing matched.
bool MeasurePlaneTranslation(const FloatPlane& reference, const FloatPlane& moved, double maxDisplacement, double* dx,
                             double* dy);

struct Displacement {
  bool valid = false;
  double dx = 0.0;
  double dy = 0.0;
};

// A block of one pyramid level, in that level's samples.
struct Block {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  double texture = 0.0;
  // The mean squared gradient per sample on each axis: a displacement's
  // variance on that axis goes as the noise's over it.
  double gradientX = 0.0;
  double gradientY = 0.0;
};

// Whole-plane displacement of `moved` against `reference` (level 0 units):
// integer search on the coarsest level, then refinement of the central area
// down to level 1 (level 0 for planes too small to reduce).
Displacement GlobalDisplacement(const Pyramid& reference, const Pyramid& moved, double maxDisplacement);

// The displacement (level 0 units) of `block`, a block of `finestLevel`,
// refined from `start` on the next level and then on `finestLevel`: `fine`
// is the result on `finestLevel`, `coarse` the one on the level above. Both
// are invalid when the coarser match fails; `fine` alone when the finer one
// does.
struct BlockDisplacement {
  Displacement fine;
  Displacement coarse;
};
BlockDisplacement MeasureBlockDisplacement(const Pyramid& reference, const Pyramid& moved, const Block& block,
                                           int32_t finestLevel, const Displacement& start);

// ---- Blocks worth measuring (block_selection.cpp) ----

// Blocks of `plane` ordered by texture, those below `minimumTexture` dropped;
// a block keeps `marginX`, `marginY` samples from every edge.
std::vector<Block> TexturedBlocks(const FloatPlane& plane, int32_t blockWidth, int32_t blockHeight, int32_t marginX,
                                  int32_t marginY, double minimumTexture);

// Up to `count` blocks, best first, spread over the frame.
std::vector<Block> SpreadBlocks(const std::vector<Block>& sorted, size_t count);

// ---- The motion model (motion_model.cpp) ----

// One block of one sampled frame: a = top(k) → bottom(k), v = top(k) →
// top(k + 1), w = bottom(k) → bottom(k + 1), in pixels and field lines.
struct BlockSample {
  double ax = 0.0, ay = 0.0;
  double vx = 0.0, vy = 0.0;
  double wx = 0.0, wy = 0.0;
  bool hasMotion = false;
  bool hasBottomMotion = false;
  // The sampled pair the block belongs to, and where the block's centre lies
  // in the field, as shares of its width and height.
  int32_t pair = 0;
  float atX = 0.5f;
  float atY = 0.5f;
  // How much the measurement counts in a centre, on each axis: its inverse
  // variance, up to a factor common to the clip.
  double weightX = 1.0;
  double weightY = 1.0;
  // a, v and w as measured on the smoothed level (each axis in the order
  // ax, ay, vx, vy, wx, wy): where aliasing, noise or coding bend the finest
  // level's measurement, the two differ.
  double coarse[6] = {};
  // How much less the fields differ at the measured a than where they
  // coincide (mean square, on the level above the one measured, where
  // aliasing no longer makes differences of its own): what a coder that
  // mixes the two fields left of the misalignment.
  double explainedDifference = 0.0;
};

// The sample with its smoothed level's measurements in place of the finest.
BlockSample CoarseSample(const BlockSample& sample);

// The misalignment a sample gives under `timing`, before the half line is
// added vertically. Telecined frames count as progressive ones: only those
// whose two fields come from one film frame are kept for the answer.
void SampleMisalignment(const BlockSample& sample, FieldTiming timing, double* x, double* y);

// ---- The robust centre (robust_centre.cpp) ----

double Median(std::vector<double> values);

struct RobustCentre {
  double x = 0.0;
  double y = 0.0;
  double spreadX = 0.0;  // robust standard deviation of one sample
  double spreadY = 0.0;
  int32_t inliers = 0;
};

// The median of the misalignments, then the mean of those near it, weighted
// per axis where weights are given. `kept`, where given, receives the
// indices of the samples the mean was taken over.
RobustCentre Centre(const std::vector<double>& xs, const std::vector<double>& ys,
                    const std::vector<double>* weightsX = nullptr, const std::vector<double>* weightsY = nullptr,
                    std::vector<size_t>* kept = nullptr);

// The samples' misalignments under `timing`, with their weights, in the
// samples' order.
struct WeightedMisalignments {
  std::vector<double> xs, ys, weightsX, weightsY;
};
WeightedMisalignments MisalignmentsOf(const std::vector<BlockSample>& samples, FieldTiming timing);

// The samples' misalignments under `timing` and their centre.
RobustCentre SampleCentre(const std::vector<BlockSample>& samples, FieldTiming timing);

// The same centre without the places that measure apart from the others:
// a block measured at the same place in several frames repeats its own
// error there (a block across the edge of a logo or an inset measures part
// of the overlay, and its edge can outweigh the picture's detail), which the
// scatter of single samples hides and the scatter of places' means shows.
RobustCentre SampleCentreWithoutStrayPlaces(const std::vector<BlockSample>& samples, FieldTiming timing);

// Samples whose misalignment under `timing` lies within `tolerance` of the
// point (x, y) on both axes.
int32_t SamplesNear(const std::vector<BlockSample>& samples, FieldTiming timing, double x, double y, double tolerance);

// ---- The timing decision (timing_decision.cpp) ----

struct TimingDecision {
  FieldTiming timing = FieldTiming::kTopFirst;
  // The clip showed this timing against every other.
  bool measured = false;
  // Every timing fits the samples equally (constant motion): the answer
  // rests on the expected timing.
  bool undecidable = false;
  // Of telecined film: the pairs whose two fields come from one film frame.
  std::vector<bool> wholeFilmFrames;
  // Of telecined film: the frames the majority takes for whole ones sit off
  // the others against the expected field order.
  bool filmOrderContradicted = false;
};

// Whether the blocks' motion varies by more than its measurement noise: the
// timings differ by a share of each block's motion, so only a motion that
// varies (between blocks or frames) tells them apart. The noise shows in the
// difference between a block's top and bottom field motions, which span the
// same frame interval half a field apart and so are one motion wherever the
// speed holds.
bool MotionVariesBeyondNoise(const std::vector<BlockSample>& samples);

// The timing the samples show, the expected one where they cannot tell.
// `frameNumbers` holds the frame number of each sampled pair the samples'
// `pair` indexes.
TimingDecision DecideTiming(const std::vector<BlockSample>& samples, const std::vector<int64_t>& frameNumbers,
                            const EstimateSettings& settings);

// ---- Overlays (field_estimate.cpp) ----

// The blocks among `moving` that move together with at least
// kAlikeMovingBlocks others of their frame.
std::vector<BlockSample> MovingTogether(const std::vector<BlockSample>& moving);

// The share of the field's cells (kCoverageCells on each axis) holding at
// least one of the samples: unlike their span, overlays in opposite corners
// cover little.
double CoveredShare(const std::vector<BlockSample>& samples);

// The largest group of samples agreeing on another misalignment than
// `centre`, where it is a rival (see kRivalGroupShare) and covers
// kWiderGroupCoverage times the cells that the samples agreeing with
// `centre` cover; empty otherwise.
std::vector<BlockSample> WiderRivalGroup(const std::vector<BlockSample>& samples, FieldTiming timing,
                                         const RobustCentre& centre);

// Still blocks over moving ones are overlays added after capture (bars,
// logos, insets), aligned in both fields: left out when enough of the
// picture clearly moves. Noise makes a still block seem to move a little,
// the more the less detail it has: in a frame whose picture clearly moves, a
// block moving by less than kOverlayMotionShare of the picture's median
// motion (and by less than kNoisyStillMotion) stands still as well.
std::vector<BlockSample> WithoutOverlays(const std::vector<BlockSample>& samples);

// Still blocks and enough clearly moving ones (most of those moving) that
// disagree: overlays added after capture, aligned in both fields, over a
// picture that moves; or objects whose motion the timing misreads over a
// still picture. `moving` holds the moving blocks that disagree where they
// span more of the field than the still ones (the picture moves behind
// overlays), and nothing otherwise.
struct StillAgainstMoving {
  bool disagree = false;
  std::vector<BlockSample> moving;
};
StillAgainstMoving CompareStillWithMoving(const std::vector<BlockSample>& samples, FieldTiming timing);

// ---- Fields mixed by a coder (coded_field_mixing.cpp) ----

// A coder chooses per macroblock (or per transform block) whether to code a
// frame's fields apart or together, and where it takes them together and
// quantizes hard, the two fields become one picture there. A block spanning
// such cells and cells left apart measures a displacement between the true
// one and the fields' coincidence. This measures `block` (of pyramid level
// `level` of the fields, whose sample (0, 0) lies at (originX, originY) on
// the full-size field) again from (dx, dy) (level 0 units) without the
// coder's cells (kCoderCellWidth × kCoderCellHeight field samples) that
// coincidence matches at least as well as (dx, dy). A block with no such
// cell, or made mostly of them, keeps (dx, dy). Returns false, (dx, dy)
// unchanged, when the remeasurement fails.
bool RemeasureWithoutMergedCells(const FloatPlane& top, const FloatPlane& bottom, const Block& block, int32_t level,
                                 int32_t originX, int32_t originY, double* dx, double* dy);

// The mean square difference of `bottom` against `top` over `block` (a block
// of pyramid level `level`) where the fields coincide, less the one at the
// displacement (dx, dy) (level 0 units).
double ExplainedFieldDifference(const FloatPlane& top, const FloatPlane& bottom, const Block& block, int32_t level,
                                double dx, double dy);

// A coder that transforms both fields of a frame together quantizes away
// small differences between them, pulling a block's a towards the fields'
// coincidence the more, the less difference it left. Where the blocks of
// each frame that keep more than the frame's median difference agree on a
// clearly different misalignment than the rest, by no more than such a pull
// gives: those blocks; otherwise nothing.
std::vector<BlockSample> BlocksTheCoderLeftApart(const std::vector<BlockSample>& samples, FieldTiming timing);

// The centre of the blocks that keep more than their frame's median field
// difference less that of the others: near zero where no coder mixed the
// fields, and a lower bound on the pull where one did.
struct MixingGap {
  double x = 0.0;
  double y = 0.0;
};
MixingGap CoderMixingGap(const std::vector<BlockSample>& samples, FieldTiming timing);

// A coder quantizes the fields' difference in steps of its own: where it
// coded a block as part of a whole frame, the step it rounded away pulls
// the block towards the fields' coincidence by about that step over the
// block's gradient, so faint blocks are pulled further than strong ones.
// The misalignment of a block without pull is the intercept of the blocks'
// misalignments (those near their centre) against their pull's reach,
// 1/√weight signed towards coincidence. `valid` where the blocks show such a
// pull beyond their scatter and beyond what leaving out one frame at a time
// moves the fit by (blocks of one frame share its errors); `x`, `y` the
// intercept and `errorX`, `errorY` its standard error.
struct UnpulledCentre {
  double x = 0.0;
  double y = 0.0;
  double errorX = 0.0;
  double errorY = 0.0;
  bool validX = false;
  bool validY = false;
};
UnpulledCentre CentreWithoutCoderPull(const std::vector<BlockSample>& samples, FieldTiming timing);

// ---- Confidence (estimate_confidence.cpp) ----

// How likely rounding `value` (eighths) lands on the right eighth, given the
// standard error of the estimate (eighths).
double RoundingConfidence(double value, double standardError);
