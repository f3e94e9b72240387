// The whole job on one song, stage by stage: MP3 decoding alone (the front
// end filling the sample buffer), the onset curve (fast, and the
// straightforward one the tests keep as their oracle), sp_measure with the
// song's beats, a 600x120 map, and the whole job (sp_decode, sp_measure,
// sp_map_bmp, sp_free). After the runs it prints the ratios that matter and
// the peak memory of one whole job.
//
// Usage: pipeline_bench [SONG.mp3] [--bpm=120] [--first=0] [benchmark flags]
// The song comes from the argument, else from $SP_BENCH_SONG, else it is made
// with bench/make_song.sh (120 BPM, first beat at 0 s) in the build
// directory. bench/run_pipeline_bench.sh builds and runs this.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench_song.h"
#include "decode.h"
#include "onset.h"
#include "onset_reference.h"

namespace {

std::vector<unsigned char> song_bytes;
std::vector<double> beats;
const double CURRENT_OFFSET = 0.0;
const int MAP_WIDTH = 600, MAP_HEIGHT = 120;

// A decoded song with its curve, for the stages after decoding.
sp_song *decoded()
{
    static sp_song *song = sp_decode(song_bytes.data(), (int)song_bytes.size());
    return song;
}

void BM_Decode(benchmark::State &state)
{
    for (auto _ : state) {
        sample_buffer buffer = {nullptr, 0, 0};
        int rate = 0;
        const char *error = sp_decode_mp3(song_bytes.data(), (int)song_bytes.size(), &buffer, &rate);
        if (error)
            state.SkipWithError(error);
        benchmark::DoNotOptimize(buffer.data);
        free(buffer.data);
    }
}

template <int (*CURVE)(sp_song *)>
void BM_Onsets(benchmark::State &state)
{
    sp_song *song = decoded();
    for (auto _ : state) {
        free(song->onsets);
        song->onsets = nullptr;
        CURVE(song);
        benchmark::DoNotOptimize(song->onsets);
    }
    free(song->onsets);
    song->onsets = nullptr;
    sharp_onsets(song);
    state.counters["frames"] = song->onset_count;
}

void BM_Measure(benchmark::State &state)
{
    sp_song *song = decoded();
    for (auto _ : state)
        if (sp_measure(song, beats.data(), (int)beats.size(), CURRENT_OFFSET) != 0)
            state.SkipWithError(sp_error(song));
    state.counters["beats"] = (double)beats.size();
}

void BM_Map(benchmark::State &state)
{
    sp_song *song = decoded();
    sp_measure(song, beats.data(), (int)beats.size(), CURRENT_OFFSET);
    for (auto _ : state) {
        const unsigned char *bmp = nullptr;
        if (sp_map_bmp(song, MAP_WIDTH, MAP_HEIGHT, &bmp) == 0)
            state.SkipWithError("no map");
        benchmark::DoNotOptimize(bmp);
    }
}

// The whole job on the bytes of the file; false when a step failed.
bool whole_job()
{
    sp_song *song = sp_decode(song_bytes.data(), (int)song_bytes.size());
    bool ok = song && !sp_error(song)
              && sp_measure(song, beats.data(), (int)beats.size(), CURRENT_OFFSET) == 0;
    const unsigned char *bmp = nullptr;
    ok = ok && sp_map_bmp(song, MAP_WIDTH, MAP_HEIGHT, &bmp) > 0;
    sp_free(song);
    return ok;
}

void BM_WholeJob(benchmark::State &state)
{
    for (auto _ : state)
        if (!whole_job())
            state.SkipWithError("the job failed");
}

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Onsets, sharp_onsets)->Name("BM_Onsets/fast")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Onsets, reference_sharp_onsets)
    ->Name("BM_Onsets/straightforward")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Measure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeJob)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers each benchmark's time (the median
// when repeated) for the summary.
struct Collector : benchmark::ConsoleReporter {
    std::map<std::string, double> cpu_ms, real_ms;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const std::string name = run.run_name.function_name;
            const double scale = benchmark::GetTimeUnitMultiplier(run.time_unit) / 1e3;
            cpu_ms[name] = run.GetAdjustedCPUTime() / scale;
            real_ms[name] = run.GetAdjustedRealTime() / scale;
        }
    }
};

long status_kib(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// Peak resident memory of one whole job, above what the process held before
// it. The job starts with sp_decode_file reading the file, so the file's
// bytes are in the rise as they are in the budget.
void report_memory(const std::string &path)
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;  // resets the peak (VmHWM) to the present
    const bool reset = clear.good();
    clear.close();
    const long before = status_kib("VmRSS");
    const long peak_before = status_kib("VmHWM");

    sp_song *song = sp_decode_file(path.c_str());
    sp_measure(song, beats.data(), (int)beats.size(), CURRENT_OFFSET);
    const unsigned char *bmp = nullptr;
    sp_map_bmp(song, MAP_WIDTH, MAP_HEIGHT, &bmp);
    const long peak = status_kib("VmHWM");
    int count = 0;
    sp_samples(song, &count);
    sp_free(song);

    const double budget = (double)song_bytes.size() + 4.0 * count;
    const double rise = (peak - before) * 1024.0;
    std::printf("\npeak memory: rise %.1f MiB over %.1f MiB before (peak reset %s, "
                "peak before the job %.1f MiB)\n",
                rise / 1048576, before / 1024.0, reset ? "worked" : "FAILED",
                peak_before / 1024.0);
    std::printf("  file %.2f MiB + mono floats %.2f MiB (%d samples) = %.2f MiB\n",
                song_bytes.size() / 1048576.0, 4.0 * count / 1048576, count, budget / 1048576);
    std::printf("  rise (file read included) / (file + mono floats) = %.3f   (target <= 1.3)\n",
                rise / budget);
}

} // namespace


int main(int argc, char **argv)
{
    const char *given = nullptr;
    double bpm = 120, first = 0.0;
    std::vector<char *> rest = {argv[0]};
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--bpm=", 6) == 0)
            bpm = std::atof(argv[i] + 6);
        else if (std::strncmp(argv[i], "--first=", 8) == 0)
            first = std::atof(argv[i] + 8);
        else if (argv[i][0] != '-' && !given)
            given = argv[i];
        else
            rest.push_back(argv[i]);
    }
    const std::string path = bench_song_path(given);
    std::ifstream in(path, std::ios::binary);
    song_bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (song_bytes.empty()) {
        std::fprintf(stderr, "pipeline_bench: no song at '%s'\n", path.c_str());
        return 1;
    }

    // The chart's beats over the whole song (those past its end are dropped
    // by sp_measure itself).
    sp_song *probe = sp_decode(song_bytes.data(), (int)song_bytes.size());
    if (!probe || sp_error(probe)) {
        std::fprintf(stderr, "cannot decode %s: %s\n", path.c_str(), sp_error(probe));
        return 1;
    }
    const double duration = sp_duration(probe);
    sp_free(probe);
    for (double t = first; t < duration; t += 60.0 / bpm)
        beats.push_back(t);

    report_memory(path);

    int rest_count = (int)rest.size();
    benchmark::Initialize(&rest_count, rest.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    auto &cpu = collector.cpu_ms;
    auto &real = collector.real_ms;
    const char *names[] = {"BM_Decode", "BM_Onsets/fast", "BM_Onsets/straightforward",
                           "BM_Measure", "BM_Map", "BM_WholeJob"};
    std::printf("\n%-28s %10s %10s\n", "stage", "cpu ms", "real ms");
    for (const char *name : names)
        if (cpu.count(name))
            std::printf("%-28s %10.2f %10.2f\n", name, cpu[name], real[name]);
    if (cpu.count("BM_WholeJob") && cpu.count("BM_Decode"))
        std::printf("whole job / decode alone:    %.3f cpu, %.3f real   (target <= 1.6)\n",
                    cpu["BM_WholeJob"] / cpu["BM_Decode"], real["BM_WholeJob"] / real["BM_Decode"]);
    if (cpu.count("BM_Onsets/fast") && cpu.count("BM_Onsets/straightforward"))
        std::printf("straightforward / fast onset: %.1f cpu, %.1f real   (target >= 8)\n",
                    cpu["BM_Onsets/straightforward"] / cpu["BM_Onsets/fast"],
                    real["BM_Onsets/straightforward"] / real["BM_Onsets/fast"]);
    std::printf("song %s: %.1f s, %zu bytes; beats: %zu (%.1f BPM from %.3f s); "
                "onset vector level %d\n", path.c_str(), duration, song_bytes.size(),
                beats.size(), bpm, first, onset_best_level());
    benchmark::Shutdown();
    return 0;
}
