// --listen as users run it: the written file decoded with the library and
// its ticks found on the samples of the chart's beats, at the suggested
// #OFFSET or as the chart has it, through a stop and a BPM change; the
// music under them the song's own samples; the stretches asked for; and
// what is said when nothing can be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <syncprobe.h>

#include "listen/encoders.h"
#include "listen/ticks.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// Sample rate of the generated song; the tests also expect the listening file to come out at this
// rate.
const int RATE = 44100;

// Result of one program run; code stays -1 when the child did not exit normally, for example when
// a signal killed it.
struct run_result {
    int code = -1;
    std::string out, err;
};

// Wraps the argument in single quotes for the shell and turns each embedded quote into '\''
// (close, escaped quote, reopen), so it's becomes 'it'\''s' and reaches the program as one literal
// argument.
std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the program through the shell with stdin from /dev/null, sends stdout and stderr to scratch
// files, and reads both files back once std::system returns.
run_result run(const std::vector<std::string> &args)
{
    // The process id in the file names keeps separate test processes from writing to the same
    // capture files.
    std::string id = std::to_string(getpid());
    std::string out = scratch_path("listen/stdout." + id), err = scratch_path("listen/stderr." + id);
    std::string cmd = quote(SYNCPROBE_CLI);
    for (const std::string &a : args)
        cmd += " " + quote(a);
    cmd += " >" + quote(out) + " 2>" + quote(err) + " </dev/null";
    int status = std::system(cmd.c_str());
    run_result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_bytes(out);
    r.err = read_bytes(err);
    return r;
}

// The chart's timing: 120 BPM, a stop of 0.5 s after beat 8 is heard, 150
// BPM from beat 16. Where beat k is heard with #OFFSET `offset`, worked out
// by hand.
const char *BPMS = "0=120,16=150", *STOPS = "8=0.5";
// Hand-worked timing. Up to beat 8 a beat lasts 0.5 s, so beat 8 is heard at 4.0 s. Beats 9 to 16
// come 0.5 s later because of the stop, so beat 16 is at 8.5 s. After that a beat lasts 0.4 s, so
// beat 17 is at 8.9 s. Subtracting the offset moves every beat later when the offset is negative:
// at -0.5, beat 16 is at 9.0 s.
double beat_time(int k, double offset)
{
    double t = k <= 8 ? 0.5 * k : k <= 16 ? 0.5 * k + 0.5 : 8.5 + 0.4 * (k - 16);
    return t - offset;
}

// The music: a drum-like burst on every beat of that timing heard at
// #OFFSET -0.500 (the chart says -0.480: 20 ms early), 20 s, 16-bit mono.
std::string write_song(const std::string &dir, bool silent = false)
{
    fs::create_directories(dir);
    std::vector<int16_t> pcm(20 * RATE, 0);
    uint32_t seed = 12345;
    // With offset -0.5 the beats below 20 s are 0 to 43: beat 43 is at 9.0 + 0.4*27 = 19.8 s. That
    // makes the 44 ticks the first test expects. When silent is true the loop never runs and the
    // music stays all zeros.
    for (int k = 0; !silent && beat_time(k, -0.5) < 20; ++k) {
        size_t at = static_cast<size_t>(std::lround(beat_time(k, -0.5) * RATE));
        for (size_t i = 0; i < 2000 && at + i < pcm.size(); ++i) {
            // A fixed seed and a linear congruential step give the same noise on every run. The
            // top 24 bits divided by 2^23, minus 1, fall in [-1, 1).
            seed = seed * 1664525u + 1013904223u;
            double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            // Each burst lasts 2000 samples, starts at 0.8 of full scale and decays with a time
            // constant of 220 samples.
            pcm[at + i] = static_cast<int16_t>(std::lround(
                32767 * 0.8 * noise * std::exp(-static_cast<double>(i) / 220.0)));
        }
    }
    // The 44-byte canonical WAV header; put appends v as n little-endian bytes.
    std::string wav = "RIFF";
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            wav += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    // The RIFF size counts everything after its own field: the 36 remaining header bytes plus the
    // data.
    put(36 + data, 4);
    wav += "WAVEfmt ";
    // The 16-byte fmt chunk: PCM (1), one channel, RATE samples per second, RATE*2 bytes per
    // second, 2-byte frames, 16 bits.
    put(16, 4), put(1, 2), put(1, 2), put(RATE, 4), put(RATE * 2, 4), put(2, 2), put(16, 2);
    wav += "data";
    put(data, 4);
    for (int16_t s : pcm)
        put(static_cast<uint16_t>(s), 2);
    write_bytes(dir + "/song.wav", wav);
    // The chart says -0.480 while the bursts sit at -0.500, so its beats are 20 ms early and the
    // measured suggestion should land near -0.500.
    std::ofstream(dir + "/song.sm") << "#TITLE:t;\n#MUSIC:song.wav;\n#OFFSET:-0.480;\n#BPMS:"
                                    << BPMS << ";\n#STOPS:" << STOPS << ";\n";
    return dir + "/song.sm";
}

// Removes anything left by an earlier run, so every file the test checks was made by this run.
std::string fresh(const std::string &name)
{
    std::string dir = scratch_path("listen/" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Copies the decoded float samples out before sp_free. The error check runs after sp_samples, so a
// failed decode shows up as a test failure naming the path.
std::vector<float> decoded(const std::string &path, int *rate = nullptr)
{
    sp_song *song = sp_decode_file(path.c_str());
    int count = 0;
    const float *s = sp_samples(song, &count);
    std::vector<float> out(s, s + count);
    if (rate)
        *rate = sp_rate(song);
    EXPECT_EQ(sp_error(song), nullptr) << path;
    sp_free(song);
    return out;
}

// What the listening file holds over the music at half its level: the
// ticks, found where they start (loud after 20 silent samples).
struct found_ticks {
    std::vector<int64_t> starts; // in samples of the file
    std::vector<double> peaks;
    double music_error = 0;      // largest difference from the music away from the ticks
};

// Subtracts half the song, starting at sample first, from the file. Wherever the file is exactly
// the half-level music plus ticks, the residual r holds only the ticks. A tick start is a sample
// whose |r| is above 0.05 after at least 20 samples no louder than 0.002, and past the end of the
// previous tick.
found_ticks find_ticks(const std::vector<float> &file, const std::vector<float> &song,
                       int64_t first)
{
    found_ticks f;
    std::vector<double> r(file.size());
    for (size_t i = 0; i < file.size(); ++i)
        r[i] = file[i] - 0.5 * song[static_cast<size_t>(first) + i];
    // quiet_since starts at 0, so no tick can be found in the first 20 samples of the file.
    int64_t quiet_since = 0, tick_end = -1;
    const int64_t length = tick_length(RATE);
    for (int64_t i = 0; i < static_cast<int64_t>(r.size()); ++i) {
        double v = std::fabs(r[static_cast<size_t>(i)]);
        if (v > 0.05 && i - quiet_since >= 20 && i >= tick_end) {
            f.starts.push_back(i);
            f.peaks.push_back(v);
            // No new start is accepted until a full tick_length has passed, so loud samples inside
            // one tick count only once.
            tick_end = i + length;
        }
        if (v > 0.002)
            quiet_since = i + 1;
        // The largest residual outside the ticks. Sample 0 is left out when the stretch begins
        // inside the song.
        if (i >= tick_end && (i > 0 || first == 0))
            f.music_error = std::max(f.music_error, v);
    }
    return f;
}

// Beats heard in [from_s, to_s), as sample counts from from_s. With -0.480 from 5 to 8 s, beats 9
// to 14 fall at 5.48 to 7.98 s, six of them. The first lands at llround(5.48*44100) - 220500 =
// 21168.
std::vector<int64_t> expected_starts(double offset, double from_s, double to_s)
{
    std::vector<int64_t> out;
    for (int k = 0; beat_time(k, offset) < to_s; ++k) {
        double t = beat_time(k, offset);
        if (t >= from_s)
            out.push_back(std::llround(t * RATE) - std::llround(from_s * RATE));
    }
    return out;
}

// The ASSERT on the sizes returns from this helper only; the calling test carries on with its
// later checks.
void expect_within_one_sample(const std::vector<int64_t> &found, const std::vector<int64_t> &want)
{
    ASSERT_EQ(found.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_LE(std::llabs(found[i] - want[i]), 1) << "tick " << i << ": " << found[i]
                                                      << " instead of " << want[i];
}

} // namespace

TEST(ListenProgram, TicksOnEveryBeatAtTheSuggestedOffsetThroughAStopAndABpmChange)
{
    std::string dir = fresh("suggested");
    std::string chart = write_song(dir);
    run_result r = run({chart, "--listen", dir + "/x.wav", "--json"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    nlohmann::json listen = nlohmann::json::parse(r.out)["songs"][0]["timings"][0]["listen"];
    ASSERT_TRUE(listen["written"].get<bool>()) << listen.dump();
    EXPECT_EQ(listen["follows"], "suggested");
    EXPECT_EQ(listen["timeline"], "file_samples");
    EXPECT_EQ(listen["rate"], RATE);
    double offset = listen["offset"];
    // Within 3 ms of where the bursts start.
    EXPECT_NEAR(offset, -0.5, 0.003); // the clicks' attacks

    int rate = 0;
    std::vector<float> file = decoded(dir + "/x.wav", &rate), song = decoded(dir + "/song.wav");
    EXPECT_EQ(rate, RATE);
    ASSERT_EQ(file.size(), song.size());
    // The file spans the whole song at the same length, so its sample i lines up with song sample
    // i.
    found_ticks f = find_ticks(file, song, 0);
    std::vector<int64_t> want = expected_starts(offset, 0, 20);
    ASSERT_EQ(want.size(), 44u);
    expect_within_one_sample(f.starts, want);
    EXPECT_EQ(listen["ticks"], 44);
    // Every fourth tick is accented: 44 / 4 = 11.
    EXPECT_EQ(listen["accents"], 11);
    // Beats 0, 4, 8 (before the stop), 16 (where the BPM changes), ...
    // start their measures: twice as loud as the others.
    for (size_t k = 0; k < f.peaks.size(); ++k) {
        // Beat 1 is an unaccented tick, so it serves as the unit loudness for comparing every
        // peak.
        double ratio = f.peaks[k] / f.peaks[1];
        EXPECT_NEAR(ratio, k % 4 == 0 ? 2.0 : 1.0, 0.01) << "beat " << k;
    }
    // Away from the ticks, the file is the song's decoded samples at half level.
    EXPECT_LT(f.music_error, 3.0 / 32768);
}

TEST(ListenProgram, AsTheChartIsAndAStretchOfIt)
{
    std::string dir = fresh("as_is");
    std::string chart = write_song(dir);
    // The stretch 0:05 to 0:08 at the chart's -0.480 holds beats 9 to 14, the six ticks the
    // message names.
    run_result r = run({chart, "--listen", dir + "/x.wav", "--listen-as-is", "--listen-from",
                        "0:05", "--listen-for", "3s", "-q"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("listen: " + dir + "/x.wav (0:05 .. 0:08), 6 ticks at the chart's "
                         "#OFFSET -0.480 (as it is now),\n    on the music as measured (the "
                         "file's own samples); each measure's first tick louder.\n"),
              std::string::npos)
        << r.out;
    std::vector<float> file = decoded(dir + "/x.wav"), song = decoded(dir + "/song.wav");
    ASSERT_EQ(file.size(), static_cast<size_t>(3 * RATE));
    // The file starts at 5 s of the song, so the residual is taken from song sample 5*RATE on.
    found_ticks f = find_ticks(file, song, 5 * RATE);
    expect_within_one_sample(f.starts, expected_starts(-0.480, 5, 8));
    EXPECT_LT(f.music_error, 3.0 / 32768);
}

TEST(ListenProgram, FlacAndOggAreWrittenWhereBuilt)
{
    std::string dir = fresh("formats");
    std::string chart = write_song(dir);
    for (const char *ext : {"flac", "ogg"}) {
        std::string path = dir + "/x." + ext;
        // A bare 2 is taken as seconds; the Ogg check below expects 2*RATE decoded samples.
        run_result r = run({chart, "--listen", path, "--listen-for", "2", "-q"});
        if (r.code == 2) { // a build without the library says so
            EXPECT_NE(r.err.find("this build of syncprobe writes .wav only"), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        std::string bytes = read_bytes(path);
        // Only the container's magic bytes are checked for FLAC; the Ogg file is also decoded.
        EXPECT_EQ(bytes.substr(0, 4), std::string(ext) == "flac" ? "fLaC" : "OggS");
        if (std::string(ext) == "ogg") {
            EXPECT_EQ(decoded(path).size(), static_cast<size_t>(2 * RATE));
        }
    }
}

TEST(ListenProgram, WhatIsSaidWhenNothingCanBeWritten)
{
    std::string dir = fresh("bad");
    // The charts live in song/ and silent/ subfolders so each message can be matched by its folder
    // name.
    std::string chart = write_song(dir + "/song");
    std::string silent = write_song(dir + "/silent", true);
    struct {
        std::vector<std::string> args;
        int code;
        const char *stderr_has;
        const char *written; // the file that must be there, or null for none
    } cases[] = {
        {{chart, "--listen", dir + "/x.mp3"}, 2,
         "x.mp3: the listening file is written as .wav, .ogg or .flac", nullptr},
        {{chart, "--listen", dir + "/x"}, 2,
         "the listening file is written as .wav, .ogg or .flac", nullptr},
        {{chart, "--listen-as-is"}, 2, "go with --listen", nullptr},
        {{chart, "--listen", dir + "/x.wav", "--listen-from", "1:5"}, 2,
         "--listen-from wants a time such as 1:05, 65 or 65s", nullptr},
        {{chart, "--listen", dir + "/x.wav", "--listen-for", "0"}, 2,
         "--listen-for wants a length above 0", nullptr},
        {{chart, "--listen", dir + "/x.wav", "--listen-format", "mp3"}, 2,
         "--listen-format is wav, ogg or flac", nullptr},
        {{chart, "--listen", dir + "/no/such/folder/x.wav"}, 1,
         "song/song.sm: listening file not written: cannot write " , nullptr},
        {{chart, "--listen", dir + "/late.wav", "--listen-from", "0:30"}, 1,
         "listening file not written: --listen-from 0:30 is past the end of the music (0:20)",
         nullptr},
        // Silent music cannot be measured: there is no suggested #OFFSET,
        // but the chart's own is there to listen to.
        {{silent, "--listen", dir + "/silent.wav"}, 1,
         "silent/song.sm: listening file not written: the song was not measured, so there is "
         "no suggested #OFFSET for the ticks; --listen-as-is puts them where the chart has "
         "the beats now\n",
         nullptr},
        {{silent, "--listen", dir + "/silent-as-is.wav", "--listen-as-is"}, 1, "silent/song.sm: ",
         "silent-as-is.wav"},
    };
    for (const auto &c : cases) {
        // Cleared before each case, so the absence checks at the end of the loop test only that
        // case's run.
        fs::remove(dir + "/silent.wav");
        run_result r = run(c.args);
        std::string what;
        for (const std::string &a : c.args)
            what += a + " ";
        EXPECT_EQ(r.code, c.code) << what << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << what << "\n" << r.err;
        if (c.written) {
            // Only the as-is case writes a file; with no --listen-from or --listen-for it spans
            // all 20 s.
            EXPECT_EQ(decoded(dir + "/" + c.written).size(), static_cast<size_t>(20 * RATE)) << what;
        }
        EXPECT_FALSE(fs::exists(dir + "/silent.wav")) << what;
        EXPECT_FALSE(fs::exists(dir + "/x.mp3")) << what;
        EXPECT_FALSE(fs::exists(dir + "/late.wav")) << what;
    }
}

TEST(ListenProgram, APackGetsOneFilePerTimingNamedAsItsMaps)
{
    if (!listen_format_built(listen_format::flac))
        GTEST_SKIP() << "this build writes no FLAC";
    std::string dir = fresh("pack");
    write_song(dir + "/Pack/A");
    write_song(dir + "/Pack/B");
    // The listening files and maps are named from each song's path inside the pack (A_song,
    // B_song); -j 1 keeps the JSON songs in the order A, B.
    run_result r = run({dir + "/Pack", "--listen", dir + "/out", "--listen-format", "flac",
                        "--listen-for", "1", "--map", dir + "/maps", "-j", "1", "--json"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const char *name : {"A_song", "B_song"}) {
        EXPECT_TRUE(fs::exists(dir + "/maps/" + name + ".png")) << name;
        std::string path = dir + "/out/" + name + ".flac";
        EXPECT_EQ(read_bytes(path).substr(0, 4), "fLaC") << path;
    }
    nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["songs"][1]["timings"][0]["listen"]["path"], dir + "/out/B_song.flac");
}
