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
