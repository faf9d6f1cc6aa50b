// The cipher runs over all 256 bytes of every received datagram inside the
// 125 Hz receive task, and over every sent message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "net/packet_cipher.h"

namespace {

void BM_CipherDecryptSlot(benchmark::State& state) {
    std::vector<uint8_t> slot(256);
    std::iota(slot.begin(), slot.end(), uint8_t{0});
    for (auto _ : state) {
        cipherDecrypt(slot.data(), 256, slot.data(), packetKeyBlock);
        benchmark::DoNotOptimize(slot.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_CipherDecryptSlot);

void BM_CipherEncryptMessage(benchmark::State& state) {
    std::vector<uint8_t> message(32, 0x5A), out(32);
    for (auto _ : state) {
        cipherEncrypt(message.data(), 32, out.data(), packetKeyBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 32);
}
BENCHMARK(BM_CipherEncryptMessage);

}  // namespace
