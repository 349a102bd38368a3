// Each row function of every kernel table, checked and then timed in the same
// body: the benchmark first runs the table's function and the scalar
// reference on its own inputs and stops with an error unless they agree bit
// for bit, then times the table's function on a 1920-pixel row held in L1
// (two rows for the two-row function, whose time per call is for both).
// Comparing a table with the plain one of its level (and the plain one with
// the scalar reference) tells whether a variant earns its place.
//
//   ninja -C build/native row_kernels_bench && build/native/bench/row_kernels_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shift/cpu_level.h"
#include "shift/row_kernels.h"
#include "shift/shift_kernel.h"

namespace {

constexpr int32_t kPixels = 1920;
constexpr int32_t kMargin = 8;  // taps before and after the row

struct Rows {
  Rows() {
    std::mt19937 rng(20261215);
    for (std::vector<PixelYC>& row : input) {
      row.resize(kPixels + 2 * kMargin);
      for (PixelYC& p : row)
        p = PixelYC{static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
    }
    ShiftKernel kernel{};
    BuildShiftKernel(&kernel, -3);  // phase 3
    weights = PackInterpolationWeights(kernel);
  }
  const PixelYC* In(int i) const { return input[i].data() + kMargin; }
  std::vector<PixelYC> input[5];
  InterpolationWeights weights{};
};

const Rows& BenchRows() {
  static const Rows rows;
  return rows;
}

// One row function of a table, run on the benchmark rows into dst (rows
// output rows of kPixels each, one after the other); in place for the
// inversion, whose dst starts as a copy of the first input row.
using RowCall = std::function<void(const RowKernels&, PixelYC* dst)>;

struct RowFunction {
  const char* name;
  RowCall call;
  int32_t rows = 1;
};

const std::vector<RowFunction>& RowFunctions() {
  static const std::vector<RowFunction> functions = {
      {"interpolateHorizontal",
       [](const RowKernels& k, PixelYC* dst) {
         k.interpolateHorizontal(BenchRows().In(0), dst, kPixels, BenchRows().weights);
       }},
      {"interpolateVertical",
       [](const RowKernels& k, PixelYC* dst) {
         const PixelYC* rows[4] = {BenchRows().In(0), BenchRows().In(1), BenchRows().In(2), BenchRows().In(3)};
         k.interpolateVertical(rows, dst, kPixels, BenchRows().weights);
       }},
      {"interpolateTwoRowsVertical",
       [](const RowKernels& k, PixelYC* dst) {
         const PixelYC* rows[5] = {BenchRows().In(0), BenchRows().In(1), BenchRows().In(2), BenchRows().In(3),
                                   BenchRows().In(4)};
         PixelYC* const outputs[2] = {dst, dst + kPixels};
         k.interpolateTwoRowsVertical(rows, outputs, kPixels, BenchRows().weights);
       },
       2},
      {"averageRows",
       [](const RowKernels& k, PixelYC* dst) { k.averageRows(BenchRows().In(0), BenchRows().In(1), dst, kPixels); }},
      {"invertRow", [](const RowKernels& k, PixelYC* dst) { k.invertRow(dst, kPixels); }},
      {"copyRow", [](const RowKernels& k, PixelYC* dst) { k.copyRow(BenchRows().In(0), dst, kPixels); }},
  };
  return functions;
}

std::vector<PixelYC> InitialOutput(const RowFunction& function) {
  std::vector<PixelYC> dst;
  for (int32_t row = 0; row < function.rows; ++row)
    dst.insert(dst.end(), BenchRows().In(0), BenchRows().In(0) + kPixels);
  return dst;
}

std::vector<PixelYC> Output(const RowFunction& function, const RowKernels& kernels) {
  std::vector<PixelYC> dst = InitialOutput(function);
  function.call(kernels, dst.data());
  return dst;
}

void CheckThenTime(benchmark::State& state, const RowFunction& function, const RowKernels* kernels) {
  const RowKernels& scalar = *RowKernelsVariant(CpuLevel::kScalar, RowKernelVariant::kPlain);
  const std::vector<PixelYC> expected = Output(function, scalar);
  const std::vector<PixelYC> actual = Output(function, *kernels);
  if (std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(PixelYC)) != 0) {
    state.SkipWithError("differs from the scalar reference");
    return;
  }
  std::vector<PixelYC> dst = InitialOutput(function);
  for (auto _ : state) {
    function.call(*kernels, dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  // Pixels per second count every output row: a two-row function's time per
  // call covers two rows.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPixels * function.rows);
}

std::string TableName(const RowKernels& kernels) {
  std::string name = CpuLevelName(kernels.level);
  if (kernels.variant == RowKernelVariant::kVnni) name += "_vnni";
  return name;
}

void Register() {
  std::vector<const RowKernels*> tables;
  for (const CpuLevel level : {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}) {
    if (static_cast<int32_t>(level) > static_cast<int32_t>(DetectedCpuLevel())) continue;
    for (const RowKernelVariant variant : {RowKernelVariant::kPlain, RowKernelVariant::kVnni}) {
      const RowKernels* table = RowKernelsVariant(level, variant);
      if (table == nullptr || (variant == RowKernelVariant::kVnni && !CpuHasVnniAt(level))) continue;
      tables.push_back(table);
    }
  }
  for (const RowFunction& function : RowFunctions()) {
    for (const RowKernels* table : tables) {
      const std::string name = std::string(function.name) + "/" + TableName(*table);
      benchmark::RegisterBenchmark(name.c_str(), CheckThenTime, function, table);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
