// MS-NRBF decode speed, read against a copy of the same bytes: a voice chunk
// of 11,025 samples and a squad peer list of seven mates. The copy line
// allocates a buffer (not zero-filled: the decoders write theirs once) and
// memcpy's the bytes into it, as a decoder that did nothing else would. Read
// the ratio of bytes_per_second of each decode to its copy line.
#include "engine/nrbf/reader.h"
#include "engine/nrbf/writer.h"
#include "net/peer_list.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

std::vector<uint8_t> VoiceChunk() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> samples(11025);
    for (float& f : samples) f = sample(rng);
    return skv::nrbf::WriteFloatArray(samples);
}

std::vector<uint8_t> PeerList() {
    std::vector<skv::Peer> peers;
    for (int i = 0; i < 7; ++i) {
        peers.push_back({"Wraiths", "hunter" + std::to_string(i),
                         "203.0.113." + std::to_string(i + 1), 50000 + i,
                         "192.168.1." + std::to_string(i + 10), 40000 + i});
    }
    return skv::nrbf::WritePeerList(peers);
}

void Memcpy(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    for (auto _ : state) {
        // A fresh buffer each time, as the decoders allocate their result.
        auto copy = std::make_unique_for_overwrite<uint8_t[]>(bytes.size());
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_FloatArrayMemcpy(benchmark::State& state) { Memcpy(state, VoiceChunk()); }
void BM_FloatArrayDecode(benchmark::State& state) {
    auto bytes = VoiceChunk();
    for (auto _ : state) {
        auto samples = skv::nrbf::ReadFloatArray(bytes);
        benchmark::DoNotOptimize(samples.Value().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
void BM_FloatArrayDecodeGraph(benchmark::State& state) {
    auto bytes = VoiceChunk();
    for (auto _ : state) {
        auto graph = skv::nrbf::Read(bytes);
        benchmark::DoNotOptimize(graph.Value().Root());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
void BM_PeerListMemcpy(benchmark::State& state) { Memcpy(state, PeerList()); }
void BM_PeerListDecode(benchmark::State& state) {
    auto bytes = PeerList();
    for (auto _ : state) {
        auto peers = skv::nrbf::ReadPeerList(bytes);
        benchmark::DoNotOptimize(peers.Value().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_FloatArrayMemcpy);
BENCHMARK(BM_FloatArrayDecode);
BENCHMARK(BM_FloatArrayDecodeGraph);
BENCHMARK(BM_PeerListMemcpy);
BENCHMARK(BM_PeerListDecode);

} // namespace
