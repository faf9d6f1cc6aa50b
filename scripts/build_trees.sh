#!/usr/bin/env bash
# Configures and builds the trees ./test.sh runs after the sanitizer build:
# the optimised one without sanitizers (build/test-release), the
# ThreadSanitizer one's threaded test programs (build/tsan) and the fuzz
# targets (build/fuzz, by scripts/fuzz.sh build). ./test.sh runs it in the
# background at low priority while the sanitizer build's tests run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Warnings are the sanitizer build's business: the optimiser's bounds
# analysis reports false ones in the test builders.
cmake -S . -B build/test-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=OFF -DVELMORA_BENCH=OFF
cmake --build build/test-release
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_WERROR=ON -DVELMORA_BENCH=OFF
cmake --build build/tsan --target tests_media tests_engine3d tests_session
scripts/fuzz.sh build
