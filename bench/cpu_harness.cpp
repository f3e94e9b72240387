// CPU time of the whole job against ffmpeg's decode alone, counted the way
// a loaded machine cannot distort much: user + system time of each process
// (from wait4), the runs interleaved (the whole job, the stage breakdown and
// ffmpeg take turns, in rotating order), medians over the rounds, and the
// load average printed beside the figures.
//
// Processes per round:
//   whole job  whole_job SONG BPM FIRST: the shared library, public
//              interface only (sp_decode_file, sp_measure, map, sp_free)
//   stages     this program with --stages: the same job through the
//              library's internals, each stage timed inside the process
//   ffmpeg     ffmpeg -v error -threads 1 -i SONG -f f32le -ac 1 -y /dev/null
//
// Usage: cpu_harness [SONG.mp3] [--runs=9] [--bpm=120] [--first=0] [--level=L]
//                    [--job=PROGRAM]
// --job runs another whole-job program in its place (a build of an earlier
// version of the library, for a before and after on the same machine load).
// --level sets the onset curve's vector level in the stage breakdown (0 plain
// x86-64, the portable lanes; 1 AVX2; 2 AVX-512); the whole job always runs
// the best level the processor offers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_song.h"
#include "decode.h"
#include "onset.h"
#include "song.h"

namespace {

double cpu_ms()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

const char *const STAGES[] = {"read file", "decode", "onset curve", "measure", "map", "free"};
const int STAGE_COUNT = 6;

// The child of --stages: the job stage by stage, CPU ms per stage on stdout.
int run_stages(const char *path, double bpm, double first, int level)
{
    double t[STAGE_COUNT + 1];
    t[0] = cpu_ms();
    std::FILE *in = std::fopen(path, "rb");
    if (!in)
        return 1;
    // One block of the file's size, as sp_decode_file reads it.
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size > 0 ? size : 1]);
    std::fseek(in, 0, SEEK_SET);
    const bool read = size > 0 && std::fread(bytes.get(), 1, (size_t)size, in) == (size_t)size;
    std::fclose(in);
    if (!read)
        return 1;
    t[1] = cpu_ms();

    // What sp_decode does, in two steps.
    sp_song *song = (sp_song *)calloc(1, sizeof(sp_song));
    sample_buffer buffer = {nullptr, 0, 0};
    const char *error = sp_decode_mp3(bytes.get(), (int)size, &buffer, &song->sample_rate);
    song->samples = buffer.data;
    song->sample_count = buffer.count;
    t[2] = cpu_ms();
    if (error || !sharp_onsets_at_level(song, level))
        return 1;
    t[3] = cpu_ms();

    std::vector<double> beats;
    for (double b = first; b < sp_duration(song); b += 60.0 / bpm)
        beats.push_back(b);
    if (sp_measure(song, beats.data(), (int)beats.size(), 0.0) != 0)
        return 1;
    t[4] = cpu_ms();
    const unsigned char *bmp = nullptr;
    if (sp_map_bmp(song, 600, 120, &bmp) <= 0)
        return 1;
    t[5] = cpu_ms();
    sp_free(song);
    t[6] = cpu_ms();
    for (int i = 0; i < STAGE_COUNT; i++)
        std::printf("%.3f\n", t[i + 1] - t[i]);
    return 0;
}

// Runs a program; returns its user + system CPU ms, or -1 when it failed.
// Its standard output goes to `out` when given.
double run_process(const std::vector<std::string> &args, std::string *out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (out)
        *out = text;
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

std::string load_average()
{
    std::FILE *f = std::fopen("/proc/loadavg", "r");
    char text[128] = "unknown";
    if (f) {
        if (!std::fgets(text, sizeof text, f))
            std::strcpy(text, "unknown");
        std::fclose(f);
    }
    std::string s = text;
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print_row(const char *name, const std::vector<double> &v)
{
    std::printf("| %-34s | %8.1f | %8.1f | %8.1f |\n", name, median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

} // namespace

int main(int argc, char **argv)
{
    const char *given = nullptr;
    int runs = 9;
    std::string bpm = "120", first = "0";
    int level = onset_best_level();
    std::string job = SP_WHOLE_JOB;
    bool stages = false;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--bpm=", 6) == 0)
            bpm = argv[i] + 6;
        else if (std::strncmp(argv[i], "--first=", 8) == 0)
            first = argv[i] + 8;
        else if (std::strncmp(argv[i], "--job=", 6) == 0)
            job = argv[i] + 6;
        else if (std::strncmp(argv[i], "--level=", 8) == 0)
            level = std::atoi(argv[i] + 8);
        else if (std::strcmp(argv[i], "--stages") == 0)
            stages = true;
        else if (argv[i][0] != '-' && !given)
            given = argv[i];
        else {
            std::fprintf(stderr, "usage: cpu_harness [SONG.mp3] [--runs=N] [--bpm=B] [--first=S] "
                                 "[--level=L] [--job=PROGRAM]\n");
            return 2;
        }
    }
    if (level < 0 || level > onset_best_level()) {
        std::fprintf(stderr, "cpu_harness: this processor offers levels 0 to %d\n", onset_best_level());
        return 2;
    }
    if (stages)
        return run_stages(given, std::atof(bpm.c_str()), std::atof(first.c_str()), level);
    if (runs < 7) {
        std::fprintf(stderr, "cpu_harness: at least 7 runs\n");
        return 2;
    }
    const std::string song = bench_song_path(given);
    if (song.empty())
        return 1;

    const std::vector<std::string> commands[3] = {
        {job, song, bpm, first},
        {argv[0], song, "--stages", "--bpm=" + bpm, "--first=" + first,
         "--level=" + std::to_string(level)},
        {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", song, "-f", "f32le",
         "-ac", "1", "-y", "/dev/null"},
    };
    const char *const names[3] = {"whole job (shared library)", "stages process", "ffmpeg decode alone"};

    const std::string load_before = load_average();
    std::vector<double> total[3], stage[STAGE_COUNT];
    for (int r = 0; r < runs; r++) {
        for (int k = 0; k < 3; k++) {
            const int which = (r + k) % 3;
            std::string out;
            const double ms = run_process(commands[which], &out);
            if (ms < 0) {
                std::fprintf(stderr, "cpu_harness: %s failed\n", commands[which][0].c_str());
                return 1;
            }
            total[which].push_back(ms);
            if (which == 1) {
                const char *p = out.c_str();
                for (int s = 0; s < STAGE_COUNT; s++) {
                    char *end;
                    stage[s].push_back(std::strtod(p, &end));
                    p = end;
                }
            }
        }
    }
    const std::string load_after = load_average();

    std::printf("song %s, %d interleaved rounds; CPU ms = user + system\n", song.c_str(), runs);
    std::printf("whole job: %s\n", job.c_str());
    std::printf("load average before: %s\nload average after:  %s\n\n", load_before.c_str(),
                load_after.c_str());
    std::printf("| %-34s | %8s | %8s | %8s |\n", "CPU ms", "median", "min", "max");
    std::printf("|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(10, '-').c_str(),
                std::string(10, '-').c_str(), std::string(10, '-').c_str());
    for (int s = 0; s < STAGE_COUNT; s++)
        print_row(("  stage: " + std::string(STAGES[s])).c_str(), stage[s]);
    for (int k = 0; k < 3; k++)
        print_row(names[k], total[k]);
    const double ratio = median(total[0]) / median(total[2]);
    std::printf("\nwhole job / ffmpeg decode alone: %.3f   (target <= 1.15)\n", ratio);
    std::printf("onset vector level: %d in the stages, %d in the whole job\n", level,
                onset_best_level());
    return 0;
}
