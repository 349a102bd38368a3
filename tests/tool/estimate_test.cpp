// zelvane estimate and --auto.
#include <gtest/gtest.h>

#include "estimate/field_estimate.h"
#include "tests/corpus/clip_corpus.h"
#include "tests/tool/tool_test_support.h"
