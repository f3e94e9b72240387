// Decoding speed: the MP3 front end into a sample buffer, and the onset
// curve, on a three-minute 44.1 kHz stereo MP3, in seconds of audio per
// second of CPU time (counter `audio_s_per_s`; CPU time, as the work is
// single-threaded and the machines it runs on are often shared).
//
//   decode_bench [SONG.mp3] [benchmark options]
//
// The song comes from the argument, else from $SP_BENCH_SONG, else it is made
// with bench/make_song.sh (lame and sox) in the build directory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_song.h"
#include "decode.h"
#include "onset.h"

namespace {

std::vector<unsigned char> g_mp3;
double g_audio_seconds = 0;

void decode_mp3(benchmark::State &state)
{
    for (auto _ : state) {
        sample_buffer buffer = {nullptr, 0, 0};
        int rate = 0;
        const char *error = sp_decode_mp3(g_mp3.data(), (int)g_mp3.size(), &buffer, &rate);
        if (error) {
            state.SkipWithError(error);
            break;
        }
        benchmark::DoNotOptimize(buffer.data);
        free(buffer.data);
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(g_audio_seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void onset_curve(benchmark::State &state)
{
    sp_song song = {};
    sample_buffer buffer = {nullptr, 0, 0};
    if (sp_decode_mp3(g_mp3.data(), (int)g_mp3.size(), &buffer, &song.sample_rate)) {
        state.SkipWithError("the song does not decode");
        return;
    }
    song.samples = buffer.data;
    song.sample_count = buffer.count;
    for (auto _ : state) {
        if (!sharp_onsets(&song)) {
            state.SkipWithError("out of memory");
            break;
        }
        benchmark::DoNotOptimize(song.onsets);
        free(song.onsets);
        song.onsets = nullptr;
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(g_audio_seconds, benchmark::Counter::kIsIterationInvariantRate);
    free(song.samples);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const std::string path = bench_song_path(argc > 1 ? argv[1] : nullptr);
    std::ifstream in(path, std::ios::binary);
    g_mp3.assign(std::istreambuf_iterator<char>(in), {});
    if (g_mp3.empty()) {
        fprintf(stderr, "decode_bench: no song at '%s'\n", path.c_str());
        return 1;
    }
    sample_buffer buffer = {nullptr, 0, 0};
    int rate = 0;
    if (const char *error = sp_decode_mp3(g_mp3.data(), (int)g_mp3.size(), &buffer, &rate)) {
        fprintf(stderr, "decode_bench: %s: %s\n", path.c_str(), error);
        return 1;
    }
    g_audio_seconds = (double)buffer.count / rate;
    free(buffer.data);
    fprintf(stderr, "decode_bench: %s, %.1f s at %d Hz, %zu bytes\n", path.c_str(),
            g_audio_seconds, rate, g_mp3.size());

    benchmark::RegisterBenchmark("decode_mp3", decode_mp3)
        ->Unit(benchmark::kMillisecond)->Repetitions(3);
    benchmark::RegisterBenchmark("onset_curve", onset_curve)
        ->Unit(benchmark::kMillisecond)->Repetitions(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
