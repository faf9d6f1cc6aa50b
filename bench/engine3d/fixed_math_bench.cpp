// The routines every vertex and object of a frame goes through: the
// projection, matrix-vector products and the square root of lengths.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"

namespace {

// Times fixed-point routines one call per pass of the loop, over 4096 inputs made beforehand. Each
// benchmark sets up the camera or matrix it needs itself, so none depends on another having run,
// and the seeds are fixed, so every run gets the same numbers. The index goes back to 0 after
// 4095, and DoNotOptimize keeps unused results from being optimised away.
constexpr std::size_t kPoints = 4096;

// x and y run from -100000 to 100000, z from zFrom to zFrom + 199999. A braced list is evaluated
// left to right, so the draws go to x, y and z in that order.
std::array<Vec3, kPoints> makePoints(int32_t zFrom) {
    std::mt19937 random(1);
    std::array<Vec3, kPoints> points{};
    for (Vec3& p : points) {
        p = {static_cast<int32_t>(random() % 200001) - 100000, static_cast<int32_t>(random() % 200001) - 100000,
             zFrom + static_cast<int32_t>(random() % 200000)};
    }
    return points;
}

void BM_CamProject(benchmark::State& state) {
    camSetView(1000, 2000, 3000, 0x400, 0x2000, -0x1800, 2);
    camSetViewport(0, 0, 640, 480);
    // Starting at 0x400 keeps z positive for every point: 1024 to 201023.
    const auto points = makePoints(0x400);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(camProject(points[i]));
        i = (i + 1) % kPoints;
    }
}
BENCHMARK(BM_CamProject);

void BM_MatTransformPoint(benchmark::State& state) {
    camSetView(1000, 2000, 3000, 0x400, 0x2000, -0x1800, 2);
    // A copy, so the loop reads a local matrix and not the shared camera state.
    const Mat3x4 m = cameraState.viewMatrix;
    const auto points = makePoints(-100000);
    std::size_t i = 0;
    Vec3 out{};
    for (auto _ : state) {
        matTransformPoint(m, points[i], out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kPoints;
    }
}
BENCHMARK(BM_MatTransformPoint);

void BM_MatRotateVector(benchmark::State& state) {
    Mat3x4 m{};
    matFromAngles(0x1234, 0x0800, 0x9ABC, m);
    const auto points = makePoints(-100000);
    std::size_t i = 0;
    Vec3 out{};
    for (auto _ : state) {
        matRotateVector(m, points[i], out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kPoints;
    }
}
BENCHMARK(BM_MatRotateVector);

void BM_FixSqrt64(benchmark::State& state) {
    std::mt19937_64 random(2);
    std::array<uint64_t, kPoints> values{};
    // The shift leaves values below 2^60.
    for (uint64_t& v : values) v = random() >> 4;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixSqrt64(values[i]));
        i = (i + 1) % kPoints;
    }
}
BENCHMARK(BM_FixSqrt64);

void BM_VecLength3(benchmark::State& state) {
    const auto points = makePoints(-100000);
    std::size_t i = 0;
    for (auto _ : state) {
        // With parts up to 100000 the squares can add up to nearly 30000000000, more than 32 bits
        // hold.
        benchmark::DoNotOptimize(vecLengthOf(points[i]));
        i = (i + 1) % kPoints;
    }
}
BENCHMARK(BM_VecLength3);

void BM_AngAtan2(benchmark::State& state) {
    const auto points = makePoints(-100000);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(angAtan2(points[i].y, points[i].x));
        i = (i + 1) % kPoints;
    }
}
BENCHMARK(BM_AngAtan2);

}  // namespace
