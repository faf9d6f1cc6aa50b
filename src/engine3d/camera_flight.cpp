/*
 * Solves and plays spline flights of a view's camera, with a small clock to drive them.
 * flightPrepare checks the keys, builds one linear system per channel and solves it in place,
 * leaving polynomial coefficients in the shared flight state. flightPlay evaluates them at a time,
 * sets the view's camera and stores the slopes there, which the next flightPrepare takes as its
 * starting slopes. There is one flight state for the whole program, so preparing a flight replaces
 * the one before it, whatever view it was for. flightInit must come first; the clock functions
 * then feed ticks counted on the timer thread into flightPlay.
 */
#include "engine3d/camera_flight.h"

#include <cmath>
#include <limits>

#include "engine3d/view_camera.h"
#include "platform/le_bytes.h"

namespace {

// Also the row stride of shorter flights: a flight of 2 segments fills only the top left 8 x 8
// corner of its block.
constexpr uint32_t kMatrixSide = 4 * kFlightMaxSegments;  // 32 equations at most
constexpr uint32_t kMatrixFloats = kMatrixSide * kMatrixSide;
constexpr uint32_t kCoefficientFloats = 4 * kFlightMaxSegments;
constexpr uint32_t kMatrixBytes = kMatrixFloats * sizeof(float);            // 0x1000
constexpr uint32_t kCoefficientBytes = kCoefficientFloats * sizeof(float);  // 0x80
static_assert(kMatrixBytes == 0x1000 && kCoefficientBytes == 0x80);

// The channels in key order.
constexpr int32_t FlightKey::*kChannelOf[kFlightChannels] = {
    &FlightKey::eyeX, &FlightKey::eyeY, &FlightKey::eyeZ, &FlightKey::focalFactor, &FlightKey::yaw, &FlightKey::pitch,
};

struct FlightState {
    float* matrices = nullptr;                     // kFlightChannels blocks of 32 x 32, row after row
    // Serves twice: buildSystem writes the right-hand side here and solveSystem replaces it with
    // the solution. The unknowns are numbered 4 * segment + 0..3, so the solution already is the
    // coefficient table.
    float* coefficients = nullptr;                 // kFlightChannels tables of 8 segments x (a, b, c, d)
    uint32_t equationCount[kFlightChannels] = {};  // 0 = nothing prepared
    // Derivatives at the last played time. Values and times are both divided by 4096, so the
    // factors cancel and a slope of 10 means 10 units per tick.
    float slope[kFlightChannels] = {};
};
FlightState flight;

float* matrixOf(uint32_t channel) { return flight.matrices + channel * kMatrixFloats; }
float* coefficientsOf(uint32_t channel) { return flight.coefficients + channel * kCoefficientFloats; }

void forgetPrepared() {
    for (uint32_t& n : flight.equationCount) n = 0;
}

// Brings each yaw after the first within half a turn of the one before, so
// the flight turns the short way; +0x8000 stays positive.
void unwrapYaws(FlightKey* keys, uint32_t count) {
    for (uint32_t k = 1; k < count; ++k) {
        // Only the low 16 bits are compared, so earlier whole turns do not matter. From 0xF000 to
        // 0x1000 d is -0xE000, which becomes 0x2000, and the key is stored as 0x11000: a short
        // turn forwards through zero.
        int32_t d = (keys[k].yaw & 0xffff) - (keys[k - 1].yaw & 0xffff);
        if (d > 0x8000) d -= 0x10000;
        if (d < -0x8000) d += 0x10000;
        keys[k].yaw = static_cast<int32_t>(static_cast<uint32_t>(keys[k - 1].yaw) + static_cast<uint32_t>(d));
    }
}

// The rows of one channel's system for n segments: p_i(u) = a_i + b_i u +
// c_i u^2 + d_i u^3 in columns 4i .. 4i + 3; the right-hand side goes into
// rhs.
void buildSystem(float* m, float* rhs, const FlightKey* keys, uint32_t n, int32_t FlightKey::*channel, float slope) {
    // Each segment brings four unknowns. For n = 2, rows 0, 3, 4 and 7 fix the values at the
    // segment ends, rows 2 and 5 join slope and curvature at the inner key, and rows 1 and 6 set
    // the outer slopes: eight equations for eight unknowns.
    const uint32_t size = 4 * n;
    for (uint32_t r = 0; r < size; ++r) {
        for (uint32_t c = 0; c < size; ++c) m[r * kMatrixSide + c] = 0.0f;
        rhs[r] = 0.0f;
    }
    auto at = [&](uint32_t row, uint32_t column) -> float& { return m[row * kMatrixSide + column]; };
    auto value = [&](uint32_t row, uint32_t segment, float u, float sign) {
        at(row, 4 * segment) = sign;
        at(row, 4 * segment + 1) = sign * u;
        at(row, 4 * segment + 2) = sign * u * u;
        at(row, 4 * segment + 3) = sign * u * u * u;
    };
    auto slopeRow = [&](uint32_t row, uint32_t segment, float u, float sign) {
        at(row, 4 * segment + 1) = sign;
        at(row, 4 * segment + 2) = sign * 2.0f * u;
        at(row, 4 * segment + 3) = sign * 3.0f * u * u;
    };
    auto curveRow = [&](uint32_t row, uint32_t segment, float u, float sign) {
        at(row, 4 * segment + 2) = sign * 2.0f;
        at(row, 4 * segment + 3) = sign * 6.0f * u;
    };
    // Time counts from the flight's zero, not from the segment's start, so flightPlay must
    // evaluate each polynomial at the same absolute u: tick 256 gives 0.0625.
    auto uOf = [&](uint32_t k) { return static_cast<float>(keys[k].time) / kFlightScale; };
    auto vOf = [&](uint32_t k) { return static_cast<float>(keys[k].*channel) / kFlightScale; };

    for (uint32_t i = 0; i < n; ++i) {
        const float start = uOf(i);
        const float end = uOf(i + 1);
        value(4 * i, i, start, 1.0f);
        rhs[4 * i] = vOf(i);
        value(4 * i + 3, i, end, 1.0f);
        rhs[4 * i + 3] = vOf(i + 1);
        if (i + 1 < n) {
            // The inner key: the same slope and the same curvature on both sides.
            slopeRow(4 * i + 2, i, end, 1.0f);
            // The opposite sign moves the neighbour's slope to the left-hand side, so the
            // right-hand side stays 0. The curvature rows below work the same way.
            slopeRow(4 * i + 2, i + 1, end, -1.0f);
            curveRow(4 * i + 5, i + 1, end, 1.0f);
            curveRow(4 * i + 5, i, end, -1.0f);
        }
    }
    slopeRow(1, 0, uOf(0), 1.0f);
    rhs[1] = slope;
    slopeRow(4 * n - 2, n - 1, uOf(n), 1.0f);  // the flight ends at rest
}

// In place: LU decomposition without pivoting (unit lower triangle), then
// forward and back substitution; the solution replaces rhs. False when a
// pivot is zero or the result is not finite.
bool solveSystem(float* m, float* rhs, uint32_t size) {
    auto at = [&](uint32_t row, uint32_t column) -> float& { return m[row * kMatrixSide + column]; };
    for (uint32_t k = 0; k < size; ++k) {
        // With no row exchanges the row order of buildSystem matters. The curvature row starts
        // with a zero on the diagonal, which elimination with the rows above fills before it is
        // used as a pivot. Strictly increasing times matter too: equal ones would give a zero
        // pivot.
        const float pivot = at(k, k);
        if (pivot == 0.0f || !std::isfinite(pivot)) return false;
        for (uint32_t i = k + 1; i < size; ++i) {
            // Most entries are zero. Skipping one saves the row update, and the zero left in place
            // is the right multiplier for the forward pass.
            if (at(i, k) == 0.0f) continue;
            const float l = at(i, k) / pivot;
            // The multiplier takes the place of the eliminated entry, so the matrix ends up
            // holding both factors.
            at(i, k) = l;
            for (uint32_t j = k + 1; j < size; ++j) at(i, j) -= l * at(k, j);
        }
    }
    // Forward pass: the lower factor has ones on its diagonal, so nothing is divided here.
    for (uint32_t i = 1; i < size; ++i) {
        for (uint32_t j = 0; j < i; ++j) rhs[i] -= at(i, j) * rhs[j];
    }
    for (uint32_t i = size; i-- > 0;) {
        for (uint32_t j = i + 1; j < size; ++j) rhs[i] -= at(i, j) * rhs[j];
        rhs[i] /= at(i, i);
    }
    for (uint32_t i = 0; i < size; ++i) {
        if (!std::isfinite(rhs[i])) return false;
    }
    return true;
}

// Rounded to the nearest (ties to even, the processor's default), held
// within 32 bits.
int32_t toWhole(float value) {
    if (std::isnan(value)) return 0;
    // 2^31 is exact as a float, and the next float below it fits in 32 bits, so the cast at the
    // end cannot overflow.
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::nearbyint(value));
}

// Unwrapped yaws can lie outside one turn, so they are masked: 0x11000 goes back to 0x1000. The
// zoom shift is not a flight channel and keeps the view's value.
void placeOnKey(ViewRecord* view, const FlightKey& key) {
    camSetEye(view, key.eyeX, key.eyeY, key.eyeZ);
    camSetAngles(view, key.focalFactor, key.yaw & 0xffff, key.pitch, view->camera.zoomShift);
}

}  // namespace

FlightKey flightKeyRead(const uint8_t* bytes) {
    auto word = [&](uint32_t i) { return loadLe32(bytes + 4 * i); };
    auto signedWord = [&](uint32_t i) { return static_cast<int32_t>(word(i)); };
    return {signedWord(0), signedWord(1), signedWord(2), signedWord(3), signedWord(4), signedWord(5), word(6), word(7)};
}

// The unused word is written as it was read, so a key survives a round trip unchanged.
void flightKeyWrite(const FlightKey& key, uint8_t* bytes) {
    const uint32_t words[8] = {static_cast<uint32_t>(key.eyeX),
                               static_cast<uint32_t>(key.eyeY),
                               static_cast<uint32_t>(key.eyeZ),
                               static_cast<uint32_t>(key.focalFactor),
                               static_cast<uint32_t>(key.yaw),
                               static_cast<uint32_t>(key.pitch),
                               key.time,
                               key.unused};
    for (uint32_t i = 0; i < 8; ++i) storeLe32(bytes + 4 * i, words[i]);
}

Result<> flightInit() {
    // A repeated call keeps the existing blocks and any prepared flight.
    if (flight.matrices != nullptr) return {};
    Result<void*> matrices = memoryServices.memAlloc(kFlightChannels * kMatrixBytes);
    if (!matrices) return failWith(matrices.error());
    Result<void*> coefficients = memoryServices.memAlloc(kFlightChannels * kCoefficientBytes);
    if (!coefficients) {
        (void)memoryServices.memFree(*matrices);
        return failWith(coefficients.error());
    }
    // The pointers are set only once both allocations have succeeded, so a non-null matrices
    // pointer implies the coefficients too.
    flight.matrices = static_cast<float*>(*matrices);
    flight.coefficients = static_cast<float*>(*coefficients);
    forgetPrepared();
    flightStop();
    return {};
}

void flightShutdown() {
    if (flight.matrices != nullptr) (void)memoryServices.memFree(flight.matrices);
    if (flight.coefficients != nullptr) (void)memoryServices.memFree(flight.coefficients);
    flight.matrices = nullptr;
    flight.coefficients = nullptr;
    forgetPrepared();
}

bool flightPrepare(FlightKey* keys, uint32_t count) {
    // Cleared before the checks, so a rejected flight cannot be played with the coefficients of an
    // earlier one.
    forgetPrepared();
    if (keys == nullptr || count < kFlightMinKeys || count > kFlightMaxKeys || flight.matrices == nullptr) return false;
    for (uint32_t k = 1; k < count; ++k) {
        if (keys[k].time <= keys[k - 1].time) return false;
    }
    // Comes after the time check, so keys rejected there are left untouched, and before the
    // systems are built, since they use the unwrapped yaws.
    unwrapYaws(keys, count);
    const uint32_t n = count - 1;
    for (uint32_t ch = 0; ch < kFlightChannels; ++ch) {
        buildSystem(matrixOf(ch), coefficientsOf(ch), keys, n, kChannelOf[ch], flight.slope[ch]);
        if (!solveSystem(matrixOf(ch), coefficientsOf(ch), 4 * n)) {
            // Channels solved before the failing one have already set their counts; clearing them
            // all lets flightPlay judge the whole flight by channel 0.
            forgetPrepared();
            return false;
        }
        flight.equationCount[ch] = 4 * n;
    }
    return true;
}

bool flightPlay(ViewRecord* view, uint32_t time, const FlightKey* keys, uint32_t count) {
    if (keys == nullptr || count == 0) {
        flightStop();
        return false;
    }
    uint32_t next = 0;
    while (next < count && keys[next].time <= time) ++next;
    // The minimum count matters: a single key would give 4 * 0, which equals the cleared count.
    // Only the number of keys is compared, so the caller must pass the same keys that were
    // prepared.
    const bool prepared = count >= kFlightMinKeys && flight.equationCount[0] == 4 * (count - 1);
    if (next == count || !prepared) {
        placeOnKey(view, keys[count - 1]);
        flightStop();
        return false;
    }
    // next is the first key later than the time, so the segment starts one key before it.
    const uint32_t segment = next == 0 ? 0 : next - 1;
    const float u = static_cast<float>(time) / kFlightScale;
    int32_t values[kFlightChannels];
    for (uint32_t ch = 0; ch < kFlightChannels; ++ch) {
        const float* p = coefficientsOf(ch) + 4 * segment;
        const float a = p[0], b = p[1], c = p[2], d = p[3];
        values[ch] = toWhole(kFlightScale * (((d * u + c) * u + b) * u + a));
        // The derivative of the same cubic, kept every step so that a flight prepared now would
        // carry on at this speed.
        flight.slope[ch] = b + 2.0f * c * u + 3.0f * d * u * u;
    }
    camSetEye(view, values[0], values[1], values[2]);
    camSetAngles(view, values[3], values[4] & 0xffff, values[5], view->camera.zoomShift);
    return true;
}

void flightStop() {
    for (float& s : flight.slope) s = 0.0f;
}

float flightSlope(uint32_t channel) { return channel < kFlightChannels ? flight.slope[channel] : 0.0f; }

// ---- The flight clock -----------------------------------------------------------

void flightClockTick(FlightClock& clock) {
    if (clock.target.load(std::memory_order_acquire) != 0) clock.time.fetch_add(1, std::memory_order_relaxed);
}

bool flightClockStart(FlightClock& clock, int32_t target, FlightKey* keys, uint32_t count) {
    // Stops the tick from counting while the systems are being solved.
    clock.target.store(0, std::memory_order_relaxed);
    clock.time.store(0, std::memory_order_relaxed);
    // The clock keeps the pointer, and every step reads the key times through it, so the array
    // must stay alive and unchanged while the flight runs.
    clock.keys = keys;
    clock.keyCount = count;
    const bool prepared = flightPrepare(keys, count);
    // Stored last with release, paired with the tick's acquire: a tick that sees this target also
    // sees the time reset. The target is set even if preparing failed; the next step then jumps to
    // the last key and reports the flight as ended.
    clock.target.store(target, std::memory_order_release);
    return prepared;
}

void flightClockSkip(FlightClock& clock) {
    // A tick arriving just after the store only adds one, so the time stays past the end. This
    // relies on key times not exceeding kFlightSkipTime.
    if (clock.target.load(std::memory_order_relaxed) != 0) clock.time.store(kFlightSkipTime, std::memory_order_relaxed);
}

void flightClockCancel(FlightClock& clock) {
    clock.target.store(0, std::memory_order_relaxed);
    flightStop();
}

int32_t flightClockStep(FlightClock& clock, ViewRecord* view) {
    lockServices.lockAcquire(&clock.lock);
    int32_t ended = 0;
    if (const int32_t target = clock.target.load(std::memory_order_relaxed); target != 0) {
        const uint32_t time = clock.time.load(std::memory_order_relaxed);
        if (!flightPlay(view, time, clock.keys, clock.keyCount)) {
            // By now flightPlay has put the camera on the last key and zeroed the slopes. Clearing
            // the target stops the tick and makes sure the end is reported once.
            clock.target.store(0, std::memory_order_relaxed);
            ended = target;
        }
    }
    lockServices.lockRelease(&clock.lock);
    return ended;
}
