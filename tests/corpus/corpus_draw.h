// Random corpus cases for development: wide ranges of misalignment, motion,
// timing, picture, format and coding, so that an estimator tuned on a few
// draws is checked on the next. The fixed corpus (FullCorpus,
// PhotographCorpus) stays what tests and CI run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/corpus/clip_corpus.h"

// Cases 0 .. count−1 of draw `seed`. Case i depends only on (seed, i), so a
// larger count extends a smaller one, and the same seed gives the same cases
// and clip bytes on every machine with the same C++ library (the draws use
// integer arithmetic on std::mt19937; the renderer's noise uses libstdc++'s
// std::normal_distribution). `photographNames` are the photographs given to
// SetCorpusPhotographs, by index (their views are chosen for detail, so they
// are loaded here unless loaded before); cases cut from one name it. Each case's
// name starts "d<seed>#<index> " (the index three digits wide) and then
// describes the draw.
std::vector<CorpusCase> DrawCorpusCases(uint32_t seed, int32_t count, const std::vector<std::string>& photographNames);

// A clip joined from two or three renderings at cuts, as a capture joined
// from several sources: each part has its own picture, motion and coding,
// and a misalignment that differs from the part before it or (a join that
// changes nothing) does not. Every part shares the first part's size, frame
// rate, sample format, field timing and I tag.
struct JoinedCorpusCase {
  std::string name;
  std::vector<CorpusCase> parts;
};

// The frame where part `index` starts in the joined clip.
int32_t JoinedPartStart(const JoinedCorpusCase& joined, size_t index);

// Joined cases 0 .. count−1 of draw `seed`, named "j<seed>#<index> ...". In
// each, one part (of a three-part clip always, of a two-part clip every
// other time) is short: 10 to 20 frames. Parts are not coded as DV, whose
// format and field order would differ from the others'.
std::vector<JoinedCorpusCase> DrawJoinedCorpusCases(uint32_t seed, int32_t count,
                                                    const std::vector<std::string>& photographNames);
