#!/usr/bin/env bash
# The zelvane tool's checks that need their own builds: a bounded libFuzzer
# run of the Y4M reader built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded pipeline under
# ThreadSanitizer. scripts/test.sh runs this after the plain builds, which run
# the tool's tests natively and under g++'s AddressSanitizer and
# UndefinedBehaviorSanitizer already; packages come from
# scripts/install-deps.sh.
# Exits non-zero on any failure.
#
#   ZELVANE_FUZZ_SECONDS=60           length of the fuzz run (default 60)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

echo "== bounded fuzz run of the Y4M reader under ASan + UBSan (build/tool-fuzz, clang)"
cmake -S . -B build/tool-fuzz -G Ninja -DZELVANE_TESTS=ON -DZELVANE_SANITIZE=ON -DZELVANE_TOOL_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DZELVANE_TOOL_FUZZ_SECONDS="${ZELVANE_FUZZ_SECONDS:-60}"
ninja -C build/tool-fuzz y4m_reader_fuzz
# Verbose, so that the run's length and execution count are on record.
ctest --test-dir build/tool-fuzz -V -R '^y4m_reader_fuzz$'

echo "== the threaded pipeline under ThreadSanitizer (build/tool-tsan)"
cmake -S . -B build/tool-tsan -G Ninja -DZELVANE_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
ninja -C build/tool-tsan zelvane zelvane_tool_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tool-tsan --output-on-failure -j "$(nproc)" -R '^(ToolCli|FfmpegPeer|EstimateCommand|SceneEstimate|SceneSettings)\.'

echo "test-tool: all passed"
