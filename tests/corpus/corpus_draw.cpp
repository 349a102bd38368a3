/*
 * Draws reproducible random corpus cases from a seed and an index. Each case gets its own
 * std::mt19937, seeded from the seed, its index and, for joined cases, an extra constant, so a
 * case does not depend on how many cases are drawn. Within a case the draws run in a fixed order:
 * format, codec, timing, motion, picture, misalignment, add-ons. Adding, removing or reordering
 * any draw changes every value drawn after it. Each case's name records the drawn values, rounded
 * as they are rendered. Joined cases draw one format and timing shared by two or three parts, then
 * each part's own codec, motion, picture and misalignment.
 */
#include "tests/corpus/corpus_draw.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace {

// The least detail (CorpusViewDetail) a photograph's view is drawn with.
constexpr double kMinimumViewDetail = 0.003;

// Integer draws only: std::mt19937's output is fixed by the standard, the
// uniform distributions' mapping of it is not.
struct Dice {
  // Only its raw 32-bit output is read: DrawInt reduces it modulo the span, and DrawReal scales it
  // by 2^-32.
  std::mt19937 generator;
};

// low..high inclusive.
int32_t DrawInt(Dice* dice, int32_t low, int32_t high) {
  // The span is formed in 64 bits, so high − low + 1 cannot overflow. For example, DrawInt(−32,
  // 32) gives −32 + (output % 65).
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low + 1);
  return static_cast<int32_t>(low + static_cast<int64_t>(dice->generator() % span));
}

double DrawReal(Dice* dice, double low, double high) {
  // The output divided by 2^32 lies in [0, 1), so the result lies in [low, high) and never reaches
  // high.
  return low + (high - low) * (static_cast<double>(dice->generator()) / 4294967296.0);
}

// Each call consumes exactly one output of the generator.
bool DrawChance(Dice* dice, double probability) { return DrawReal(dice, 0.0, 1.0) < probability; }

double DrawSign(Dice* dice) { return DrawChance(dice, 0.5) ? 1.0 : -1.0; }

// Two decimals, so that the name shows the value the clip is rendered with.
double Hundredths(double value) { return std::round(value * 100.0) / 100.0; }

// A speed in pixels per frame: slow (0.3–1), moderate (1–4) or fast (4–8).
double DrawSpeed(Dice* dice) {
  // About 30% slow, 45% moderate and 25% fast. Every call consumes two outputs.
  const double roll = DrawReal(dice, 0.0, 1.0);
  if (roll < 0.3) return DrawReal(dice, 0.3, 1.0);
  if (roll < 0.75) return DrawReal(dice, 1.0, 4.0);
  return DrawReal(dice, 4.0, 8.0);
}

std::string Format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
  // The arguments are doubles, so integer fields passed in are converted and printed with %g. Text
  // longer than 95 characters is truncated.
  char text[96];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

char TrueTag(CorpusTiming timing) {
  switch (timing) {
    case CorpusTiming::kTopFirst:
    case CorpusTiming::kTelecine:
      // Telecine is woven top field first, so its true tag is 't'.
      return 't';
    case CorpusTiming::kBottomFirst:
      return 'b';
    case CorpusTiming::kProgressive:
      break;
  }
  return 'p';
}

const char* TimingName(CorpusTiming timing) {
  switch (timing) {
    case CorpusTiming::kTopFirst:
      return "tff";
    case CorpusTiming::kBottomFirst:
      return "bff";
    case CorpusTiming::kProgressive:
      return "prog";
    case CorpusTiming::kTelecine:
      break;
  }
  return "telecine";
}

// Size, frame rate, frame count and sample format.
void DrawFormat(Dice* dice, CorpusCase* c) {
  const double roll = DrawReal(dice, 0.0, 1.0);
  // About 20% are 1920×1080 and 10% are 576-line at 25 fps (the width stays 720). The rest keep
  // the default 720×480 at 30000/1001.
  if (roll < 0.2) {
    c->width = 1920;
    c->height = 1080;
  } else if (roll < 0.3) {
    c->height = 576;
    c->frameRateNumerator = 25;
    c->frameRateDenominator = 1;
  }
  // HD clips are kept shorter: 30–60 frames rather than 30–90.
  c->frames = c->height == 1080 ? DrawInt(dice, 30, 60) : DrawInt(dice, 30, 90);
  // When a 10-bit clip is drawn here, it is always 4:2:2.
  if (DrawChance(dice, 0.25)) {
    c->chroma = ChromaLayout::k422;
    c->bitDepth = 10;
  }
}

// The coding of about three cases in ten; DV fixes size, rate, format and
// field order to what DV carries.
void DrawCodec(Dice* dice, CorpusCase* c) {
  // Seven cases in ten return here after a single draw. Of the coded cases, about 25% are DV, 40%
  // MPEG-2 and 35% H.264.
  if (!DrawChance(dice, 0.3)) return;
  const double roll = DrawReal(dice, 0.0, 1.0);
  if (roll < 0.25) {
    c->codec = CorpusCodec::kDv;
    const bool pal = DrawChance(dice, 0.4);
    c->width = 720;
    c->height = pal ? 576 : 480;
    c->frameRateNumerator = pal ? 25 : 30000;
    c->frameRateDenominator = pal ? 1 : 1001;
    c->frames = DrawInt(dice, 30, 90);
    c->chroma = pal ? ChromaLayout::k420 : ChromaLayout::k411;
    c->bitDepth = 8;
  } else if (roll < 0.65) {
    c->codec = CorpusCodec::kMpeg2;
    c->codecQuality =
        std::round(10.0 * (c->height == 1080 ? DrawReal(dice, 8.0, 25.0) : DrawReal(dice, 3.0, 12.0))) / 10.0;
  } else {
    c->codec = CorpusCodec::kH264;
    c->codecQuality = DrawInt(dice, 18, 32);
  }
}

std::string CodecName(const CorpusCase& c) {
  switch (c.codec) {
    case CorpusCodec::kMpeg2:
      return Format(" mpeg2@%gM", c.codecQuality);
    case CorpusCodec::kH264:
      return Format(" h264@crf%g", c.codecQuality);
    case CorpusCodec::kDv:
      return c.height == 480 ? " dv-ntsc" : " dv-pal";
    case CorpusCodec::kNone:
      break;
  }
  return "";
}

// Field order (DV is bottom first; telecine only at 29.97) and the I tag:
// usually the truth, sometimes missing or wrong as in real files.
void DrawTiming(Dice* dice, CorpusCase* c) {
  const double roll = DrawReal(dice, 0.0, 1.0);
  c->timing = roll < 0.45   ? CorpusTiming::kTopFirst
              : roll < 0.65 ? CorpusTiming::kBottomFirst
              : roll < 0.8  ? CorpusTiming::kProgressive
                            : CorpusTiming::kTelecine;
  // DV overrides the drawn timing, but the roll has already been consumed, so later draws are
  // unchanged.
  if (c->codec == CorpusCodec::kDv) c->timing = CorpusTiming::kBottomFirst;
  // Telecine is only kept at a 1001 denominator; at 25 fps it falls back to top field first.
  if (c->timing == CorpusTiming::kTelecine && c->frameRateDenominator != 1001) c->timing = CorpusTiming::kTopFirst;
  c->interlaceTag = TrueTag(c->timing);
  if (DrawChance(dice, 0.2)) {
    const char wrong[] = {'?', 0, 't'};
    // For interlaced timings the index is 0 or 1, so the wrong tag is '?' or none. A progressive
    // clip can also be tagged 't'.
    c->interlaceTag = wrong[DrawInt(dice, 0, c->timing == CorpusTiming::kProgressive ? 2 : 1)];
  }
}

std::string TimingText(const CorpusCase& c) {
  std::string text = TimingName(c.timing);
  // For example, bottom field first with no tag gives "bff untagged", and progressive tagged 't'
  // gives "prog tagged t".
  if (c.interlaceTag != TrueTag(c.timing))
    text += c.interlaceTag == 0 ? " untagged" : std::string(" tagged ") + c.interlaceTag;
  return text;
}

// Motion kind and speeds; returns the category and the name's description.
void DrawMotion(Dice* dice, CorpusCase* c, std::string* category, std::string* description) {
  // About 10% still, 25% pan, 10% accelerate, 15% reverse, 10% zoom, 15% shake and 15% objects.
  const double roll = DrawReal(dice, 0.0, 1.0);
  if (roll < 0.1) {
    c->motion = CorpusMotion::kStill;
    *category = "still";
    *description = "still";
  } else if (roll < 0.35) {
    c->motion = CorpusMotion::kPan;
    const double speed = DrawSpeed(dice);
    c->speedX = Hundredths(DrawSign(dice) * speed);
    // In 35% of pans the motion is purely horizontal. Otherwise the vertical speed is at most 0.8
    // of the horizontal magnitude.
    c->speedY = DrawChance(dice, 0.35) ? 0.0 : Hundredths(DrawSign(dice) * DrawReal(dice, 0.0, 0.8 * speed));
    *category = "pan";
    *description = Format("pan %.2f,%.2f", c->speedX, c->speedY);
  } else if (roll < 0.45) {
    c->motion = CorpusMotion::kAccelerate;
    c->speedX = Hundredths(DrawSign(dice) * DrawReal(dice, 0.0, 4.0));
    c->speedY = Hundredths(DrawSign(dice) * DrawReal(dice, 0.0, 1.5));
    // At most about 10 pixels per frame more by the end.
    c->acceleration = Hundredths(DrawSign(dice) * DrawReal(dice, 0.05, std::min(0.4, 10.0 / c->frames)));
    *category = "accelerating pan";
    *description = Format("accelerate %.2f,%.2f%+.2f", c->speedX, c->speedY, c->acceleration);
  } else if (roll < 0.6) {
    c->motion = CorpusMotion::kReverse;
    c->speedX = Hundredths(DrawReal(dice, 1.0, 8.0));
    c->speedY = Hundredths(DrawReal(dice, 0.0, 3.0));
    *category = "reversing pan";
    *description = Format("reverse %.2f,%.2f", c->speedX, c->speedY);
  } else if (roll < 0.7) {
    c->motion = CorpusMotion::kZoom;
    // The scale stays within ×0.5..×2 over the clip.
    const double most = std::min(0.008, 0.69 / c->frames);
    // Rounded to ten-thousandths, matching the name's %+.4f.
    c->zoomPerFrame = std::round(DrawSign(dice) * DrawReal(dice, 0.001, most) * 10000.0) / 10000.0;
    *category = "zoom";
    *description = Format("zoom %+.4f", c->zoomPerFrame);
  } else if (roll < 0.85) {
    c->motion = CorpusMotion::kShake;
    c->speedX = Hundredths(DrawReal(dice, 0.5, 5.0));
    c->speedY = Hundredths(DrawReal(dice, 0.3, 3.0));
    *category = "shake";
    *description = Format("shake %.2f,%.2f", c->speedX, c->speedY);
  } else {
    c->motion = CorpusMotion::kObjects;
    c->speedX = Hundredths(DrawSign(dice) * DrawReal(dice, 1.0, 8.0));
    c->speedY = Hundredths(DrawSign(dice) * DrawReal(dice, 0.0, 3.0));
    *category = "objects";
    *description = Format("objects %.2f,%.2f", c->speedX, c->speedY);
  }
}

// Noise, brightness, contrast, aperture and the picture.
std::string DrawPicture(Dice* dice, CorpusCase* c, const std::vector<std::string>& photographNames) {
  std::string text;
  // Only the two sensor-cell apertures are drawn here; kPoint is never chosen.
  c->aperture = DrawChance(dice, 0.5) ? CorpusAperture::kFrameRow : CorpusAperture::kFieldPair;
  text += c->aperture == CorpusAperture::kFrameRow ? " frame-ap" : " field-ap";
  if (DrawChance(dice, 0.8)) {
    // The power 1.5 favours light noise: a roll of 0.5 gives 8 × 0.354 ≈ 2.83 codes.
    c->noise = Hundredths(8.0 * std::pow(DrawReal(dice, 0.0, 1.0), 1.5));
    text += Format(" n%.2f", c->noise);
  }
  if (DrawChance(dice, 0.4)) {
    c->gain = Hundredths(DrawReal(dice, 0.3, 1.0));
    text += Format(" g%.2f", c->gain);
  }
  const double roll = DrawReal(dice, 0.0, 1.0);
  if (roll < 0.3) {
    // The same roll picks the range: below 0.1 gives a low contrast of 0.1–0.35, and 0.1–0.3 gives
    // 0.35–0.8.
    c->contrast = Hundredths(roll < 0.1 ? DrawReal(dice, 0.1, 0.35) : DrawReal(dice, 0.35, 0.8));
    text += Format(" c%.2f", c->contrast);
  }
  // With no photographs the chance is short-circuited, so no draw is spent. Otherwise 30% of cases
  // stay synthetic.
  if (photographNames.empty() || !DrawChance(dice, 0.7)) {
    c->viewX = DrawInt(dice, 0, kCorpusPictureSize - 1);
    c->viewY = DrawInt(dice, 0, kCorpusPictureSize - 1);
    return text + " synthetic";
  }
  c->photograph = DrawInt(dice, 0, static_cast<int32_t>(photographNames.size()) - 1);
  // A view of fog, sky or a lone horizon leaves nothing to measure on one
  // axis: look elsewhere in the photograph, keeping the most detailed of a
  // few views.
  double bestDetail = -1.0, bestX = 0.0, bestY = 0.0;
  // Stops at the first view with enough detail; otherwise keeps the best of eight. bestDetail
  // starts at −1, so the first attempt is always taken.
  for (int32_t attempt = 0; attempt < 8 && bestDetail < kMinimumViewDetail; ++attempt) {
    c->viewX = DrawInt(dice, 0, kCorpusPictureSize - 1);
    c->viewY = DrawInt(dice, 0, kCorpusPictureSize - 1);
    const double detail = CorpusViewDetail(*c);
    if (detail > bestDetail) {
      bestDetail = detail;
      bestX = c->viewX;
      bestY = c->viewY;
    }
  }
  c->viewX = bestX;
  c->viewY = bestY;
  // The name ends with the chosen view's detail to three decimals.
  return text + " " + photographNames[c->photograph] + Format(" d%.3f", bestDetail);
}

std::string DrawAddOns(Dice* dice, CorpusCase* c) {
  std::string text;
  if (DrawChance(dice, 0.12)) {
    // The cut falls in the middle half of the clip: with 40 frames, somewhere in frames 10–30.
    c->cutFrame = DrawInt(dice, c->frames / 4, 3 * c->frames / 4);
    // A progressive frame has no later field, so it never cuts between fields. The && also skips
    // the draw in that case.
    c->cutBetweenFields = c->timing != CorpusTiming::kProgressive && DrawChance(dice, 0.5);
    text += Format(c->cutBetweenFields ? " cut@%g/2" : " cut@%g", c->cutFrame);
  }
  if (DrawChance(dice, 0.08)) {
    c->fade = true;
    text += " fade";
  }
  if (DrawChance(dice, 0.1)) {
    c->letterbox = true;
    text += " letterbox";
  }
  if (DrawChance(dice, 0.1)) {
    c->logo = true;
    text += " logo";
  }
  if (DrawChance(dice, 0.07)) {
    c->inset = true;
    text += " inset";
  }
  if (DrawChance(dice, 0.1)) {
    c->blurTaps = 3;
    text += " blur";
  }
  return text;
}

std::string FormatText(const CorpusCase& c) {
  // The integer fields are converted to double for %g. In these draws a 10-bit depth always comes
  // with 4:2:2.
  return Format(" %gx%gx%g", c.width, c.height, c.frames) + (c.bitDepth == 10 ? " 422p10" : "");
}

// A misalignment over the whole range, zero on an axis one time in ten.
void DrawMisalignment(Dice* dice, int32_t* right, int32_t* down) {
  *right = DrawChance(dice, 0.1) ? 0 : DrawInt(dice, -32, 32);
  *down = DrawChance(dice, 0.1) ? 0 : DrawInt(dice, -16, 16);
}

// An ffmpeg test source: progressive pictures, tagged progressive or
// (wrongly) top field first.
CorpusCase DrawSourceCase(Dice* dice) {
  CorpusCase c;
  // sources and names are parallel arrays indexed by the same draw.
  const CorpusSource sources[] = {CorpusSource::kTestsrc2, CorpusSource::kSmpteBars, CorpusSource::kSmpteHdBars,
                                  CorpusSource::kYuvTestsrc};
  const char* names[] = {"testsrc2", "smptebars", "smptehdbars", "yuvtestsrc"};
  const int32_t which = DrawInt(dice, 0, 3);
  c.source = sources[which];
  if (DrawChance(dice, 0.3)) {
    c.width = 1920;
    c.height = 1080;
  }
  c.frames = DrawInt(dice, 30, 60);
  if (DrawChance(dice, 0.25)) {
    c.chroma = ChromaLayout::k422;
    c.bitDepth = 10;
  }
  c.timing = CorpusTiming::kProgressive;
  // Half of these progressive sources are tagged top field first, yet the case still counts as
  // clean.
  c.interlaceTag = DrawChance(dice, 0.5) ? 'p' : 't';
  // Only testsrc2 can be drawn moving; the other sources are always still.
  c.sourceStill = c.source != CorpusSource::kTestsrc2 || DrawChance(dice, 0.5);
  c.clean = true;
  c.category = "clean: ffmpeg source";
  c.name = std::string("clean ") + names[which] + (c.sourceStill ? " still" : " moving") +
           (c.interlaceTag == 'p' ? " Ip" : " It") + FormatText(c);
  return c;
}

}  // namespace

std::vector<CorpusCase> DrawCorpusCases(uint32_t seed, int32_t count, const std::vector<std::string>& photographNames) {
  std::vector<CorpusCase> cases;
  for (int32_t index = 0; index < count; ++index) {
    // Seeding from (seed, index) makes case i the same whatever count is asked for.
    std::seed_seq sequence{seed, static_cast<uint32_t>(index)};
    Dice dice{std::mt19937(sequence)};
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "d%u#%03d ", seed, index);
    // The draw picks the kind of case: below 0.06 an ffmpeg source, up to 0.12 clean captions, up
    // to 0.16 a misalignment that changes at a cut, and otherwise an ordinary case.
    const double kind = DrawReal(&dice, 0.0, 1.0);
    CorpusCase c;
    if (kind < 0.06) {
      c = DrawSourceCase(&dice);
    } else {
      DrawFormat(&dice, &c);
      DrawCodec(&dice, &c);
      DrawTiming(&dice, &c);
      std::string category, motion;
      DrawMotion(&dice, &c, &category, &motion);
      const std::string picture = DrawPicture(&dice, &c, photographNames);
      std::string extras;
      if (kind < 0.12) {
        // Captions over a photograph, nothing misaligned.
        if (c.motion == CorpusMotion::kZoom || c.motion == CorpusMotion::kObjects) c.motion = CorpusMotion::kStill;
        c.captions = true;
        c.clean = true;
        // Under a wrong tag a steady pan could be read as a misalignment.
        c.interlaceTag = TrueTag(c.timing);
        category = "clean: captions";
        extras = " captions";
      } else if (kind < 0.16) {
        // Two renderings joined at a cut: the misalignment differs between
        // them.
        DrawMisalignment(&dice, &c.misalignRight, &c.misalignDown);
        DrawMisalignment(&dice, &c.laterMisalignRight, &c.laterMisalignDown);
        c.misalignmentChanges = true;
        c.cutFrame = c.frames / 2;
        category = "changes over the clip";
        // The name shows the later misalignment negated: a later right of 5 and down of −3 print
        // as "then -5,+3".
        extras = Format(" then %+g,%+g", -c.laterMisalignRight, -c.laterMisalignDown);
      } else {
        DrawMisalignment(&dice, &c.misalignRight, &c.misalignDown);
        extras = DrawAddOns(&dice, &c);
        // A steady pan fits every field order equally well: without the
        // true tag the estimate can only be uncertain. Telecined film is the
        // exception, since its cadence shows even in a steady pan.
        const bool steadyPan = c.motion == CorpusMotion::kPan && (c.speedX != 0.0 || c.speedY != 0.0);
        // A telecined clip, or one carrying its true tag, is still expected to be estimated right.
        if (steadyPan && c.timing != CorpusTiming::kTelecine && c.interlaceTag != TrueTag(c.timing)) {
          c.expectUncertain = true;
          category = "cannot tell";
        }
      }
      c.category = category;
      c.name = motion + " " + TimingText(c) + picture + extras + CodecName(c) + FormatText(c);
    }
    c.name = prefix + c.name;
    // The render seed is derived with unsigned wraparound: seed 1, index 2 gives 7919 + 2 + 1000 =
    // 8921.
    c.seed = seed * 7919u + static_cast<uint32_t>(index) + 1000u;
    cases.push_back(std::move(c));
  }
  return cases;
}

int32_t JoinedPartStart(const JoinedCorpusCase& joined, size_t index) {
  // Sums the frames of the parts before index, so index 0 starts at 0. With parts of 40 and 15
  // frames, part 2 starts at frame 55.
  int32_t start = 0;
  for (size_t i = 0; i < index; ++i) start += joined.parts[i].frames;
  return start;
}

std::vector<JoinedCorpusCase> DrawJoinedCorpusCases(uint32_t seed, int32_t count,
                                                    const std::vector<std::string>& photographNames) {
  std::vector<JoinedCorpusCase> cases;
  for (int32_t index = 0; index < count; ++index) {
    // Apart from the single-clip draws of the same seed.
    std::seed_seq sequence{seed, static_cast<uint32_t>(index), 0x6a6f696eu};
    Dice dice{std::mt19937(sequence)};
    CorpusCase format;
    DrawFormat(&dice, &format);
    DrawTiming(&dice, &format);
    const int32_t partCount = DrawChance(&dice, 0.5) ? 3 : 2;
    // With three parts one part is always short. With two parts one is short half the time, and
    // only then is its position drawn.
    const int32_t shortPart = partCount == 3 || DrawChance(&dice, 0.5) ? DrawInt(&dice, 0, partCount - 1) : -1;
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "j%u#%03d ", seed, index);
    JoinedCorpusCase joined;
    joined.name = prefix + TimingText(format) + Format(" %gx%g", format.width, format.height) +
                  (format.bitDepth == 10 ? " 422p10" : "");
    for (int32_t part = 0; part < partCount; ++part) {
      CorpusCase c = format;
      // A short part has 10–20 frames. The others take the usual length for their height.
      c.frames = part == shortPart ? DrawInt(&dice, 10, 20)
                                   : (c.height == 1080 ? DrawInt(&dice, 30, 60) : DrawInt(&dice, 30, 90));
      const int32_t frames = c.frames;
      DrawCodec(&dice, &c);
      if (c.codec == CorpusCodec::kDv) {
        // DV's own format would not join the others: the part stays uncoded.
        c = format;
        c.frames = frames;
      }
      std::string category, motion;
      DrawMotion(&dice, &c, &category, &motion);
      const std::string picture = DrawPicture(&dice, &c, photographNames);
      const CorpusCase* before = part == 0 ? nullptr : &joined.parts.back();
      std::string misalignment;
      // 30% of later parts keep the previous misalignment. Otherwise the draw repeats until it
      // differs, so neighbouring parts differ unless the name says "same".
      if (before != nullptr && DrawChance(&dice, 0.3)) {
        c.misalignRight = before->misalignRight;
        c.misalignDown = before->misalignDown;
        misalignment = " same";
      } else {
        do {
          DrawMisalignment(&dice, &c.misalignRight, &c.misalignDown);
        } while (before != nullptr && c.misalignRight == before->misalignRight &&
                 c.misalignDown == before->misalignDown);
      }
      std::string extras;
      // A short part gets no cuts, fades, overlays or blur.
      if (part != shortPart) extras = DrawAddOns(&dice, &c);
      const bool steadyPan = c.motion == CorpusMotion::kPan && (c.speedX != 0.0 || c.speedY != 0.0);
      if (steadyPan && c.timing != CorpusTiming::kTelecine && c.interlaceTag != TrueTag(c.timing)) {
        c.expectUncertain = true;
      }
      c.category = "joined";
      c.name = std::string(prefix) + "part " + std::to_string(part) + " " + motion + picture + extras + CodecName(c);
      // Parts get seeds apart from single cases: seed 1, index 0, part 1 gives 7919 + 0 + 1 +
      // 500000 = 507920.
      c.seed = seed * 7919u + static_cast<uint32_t>(index) * 7u + static_cast<uint32_t>(part) + 500000u;
      // The joined name lists each part's bottom-field correction, then its frame count and
      // description.
      joined.name += " | " + Format("%g,%g", CorrectionBottomH(c), CorrectionBottomV(c)) + misalignment + " " +
                     std::to_string(c.frames) + "f " + motion + picture + extras + CodecName(c);
      joined.parts.push_back(std::move(c));
    }
    cases.push_back(std::move(joined));
  }
  return cases;
}
