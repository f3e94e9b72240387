/*
 * Shared end of song making: beat times from a tempo map, a 16-bit stereo WAV writer, and
 * finish_song. finish_song scales the caller's mix in place and writes the WAV, or encodes it with
 * oggenc or lame through run_child. It then decodes the result with the library and uses
 * timeline_lag to find how many samples the decoded timeline trails the mono mix. Finally it
 * writes the truth JSON with every beat time moved by that lag. The WAV and truth files appear
 * only through renames of .part files.
 */
#include "song_making.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <sys/stat.h>

#include <syncprobe.h>

#include "child_process.h"

using json = nlohmann::json;

double beat_time(const std::vector<tempo_step> &tempo, double first, double b)
{
    if (b <= 0)
        return first + b * 60.0 / tempo[0].bpm;
    double t = first;
    for (size_t i = 0; i < tempo.size(); ++i) {
        double from = tempo[i].beat;
        double to = i + 1 < tempo.size() ? tempo[i + 1].beat : INFINITY;
        // Steps starting at or after b add nothing, so the loop can stop.
        if (b <= from)
            break;
        t += (std::min(b, to) - from) * 60.0 / tempo[i].bpm;
    }
    return t;
}

std::string bpms_text(const std::vector<tempo_step> &tempo)
{
    std::string s;
    for (const tempo_step &t : tempo) {
        char part[64];
        std::snprintf(part, sizeof part, "%s%.3f=%.3f", s.empty() ? "" : ",",
                      static_cast<double>(t.beat), t.bpm);
        s += part;
    }
    return s;
}

double random_source::normal()
{
    // Box–Muller: u is kept above zero so the log stays finite, and each call uses two uniforms.
    double u = std::max(uniform(), 1e-12), v = uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

const char *format_extension(const std::string &format)
{
    // Any format other than wav or ogg, mp3-vbr included, gets the mp3 extension.
    return format == "wav" ? "wav" : format == "ogg" ? "ogg" : "mp3";
}

namespace {

void put_u32(std::vector<unsigned char> &out, uint32_t v)
{
    // Little-endian, as RIFF fields are stored.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_u16(std::vector<unsigned char> &out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// Samples by which the decoded file lags the mono mix it was made from: the
// lag (0 to 0.1 s) at which the two agree best over 1.5 s of music.
// -1 when they do not agree at any lag (correlation under 0.9).
long timeline_lag(const std::vector<float> &mono, const float *decoded, int count, int rate,
                  double from_s, double *agreement)
{
    long from = static_cast<long>(from_s * rate);
    long n = static_cast<long>(1.5 * rate);
    long max_lag = static_cast<long>(0.1 * rate);
    // The decoded window must fit at the largest lag, and the mono window must fit unshifted. At
    // 44100 Hz that is 66150 samples compared at lags 0 to 4410.
    if (from + n + max_lag > count || from + n > static_cast<long>(mono.size()))
        return -1;
    double best = -1, best_norm = 0;
    long best_lag = -1;
    double energy = 0;
    for (long i = 0; i < n; ++i)
        energy += mono[from + i] * mono[from + i];
    for (long lag = 0; lag <= max_lag; ++lag) {
        double c = 0, e = 0;
        for (long i = 0; i < n; ++i) {
            c += mono[from + i] * decoded[from + lag + i];
            e += decoded[from + lag + i] * decoded[from + lag + i];
        }
        // Normalized correlation: the mono energy is fixed, while the decoded energy is recomputed
        // for each lag's window. A silent window scores 0.
        double norm = e > 0 && energy > 0 ? c / std::sqrt(e * energy) : 0;
        // A strict comparison, so the smallest lag wins a tie.
        if (norm > best) {
            best = norm;
            best_norm = norm;
            best_lag = lag;
        }
    }
    *agreement = best_norm;
    return best_norm >= 0.9 ? best_lag : -1;
}

} // namespace

bool write_wav(const std::string &path, const stereo &mix, int rate)
{
    std::vector<unsigned char> out;
    // Four bytes a frame, two channels of 16 bits; right must be at least as long as left.
    uint32_t data = static_cast<uint32_t>(mix.left.size() * 4);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field: the 36 header bytes before the data, plus
    // the data.
    put_u32(out, 36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // fmt chunk: 16 bytes long, PCM, 2 channels, the rate, rate × 4 bytes a second, 4-byte frames
    // of 16-bit samples.
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, 2);
    put_u32(out, static_cast<uint32_t>(rate));
    put_u32(out, static_cast<uint32_t>(rate) * 4);
    put_u16(out, 4);
    put_u16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_u32(out, data);
    for (size_t i = 0; i < mix.left.size(); ++i) {
        for (float v : {mix.left[i], mix.right[i]}) {
            // Clamped to ±1, then scaled by 32767, so full scale maps to ±32767.
            long q = std::lround(std::max(-1.0f, std::min(1.0f, v)) * 32767.0f);
            put_u16(out, static_cast<unsigned>(static_cast<uint16_t>(static_cast<int16_t>(q))));
        }
    }
    // Written under a .part name and renamed, so path only appears once the whole file is written;
    // the .part is removed on failure.
    std::string part = path + ".part";
    std::ofstream f(part, std::ios::binary);
    f.write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
    f.close();
    if (!f || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

bool finish_song(const finished_song &song, stereo &mix, const std::string &out_dir)
{
    const std::string file = song.name + "." + format_extension(song.format);
    const std::string path = out_dir + "/" + file;
    const std::string truth_path = out_dir + "/" + song.name + ".truth.json";
    const int rate = song.rate;

    float peak = 0;
    for (size_t i = 0; i < mix.left.size(); ++i)
        peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    // The loudest sample becomes 0.89; silence is left as it is. Example: a peak of 0.5 gives a
    // scale of 1.78.
    const float scale = peak > 0 ? 0.89f / peak : 1.0f; // -1 dBFS
    std::vector<float> mono(mix.left.size());
    for (size_t i = 0; i < mix.left.size(); ++i) {
        mix.left[i] *= scale;
        mix.right[i] *= scale;
        // The mono reference is taken after scaling, matching what the file holds.
        mono[i] = 0.5f * (mix.left[i] + mix.right[i]);
    }

    // The file itself: the WAV, or the encoder's output from it.
    const std::string master = song.format == "wav" ? path : path + ".master.wav";
    if (!write_wav(master, mix, rate)) {
        std::fprintf(stderr, "%s: %s: cannot write\n", program_invocation_short_name, master.c_str());
        return false;
    }
    if (song.format != "wav") {
        std::vector<std::string> argv;
        if (song.format == "ogg")
            argv = {"oggenc", "-Q", "-q", "5", "-o", path, master};
        else if (song.format == "mp3")
            // MPEG-2 (under 32 kHz) goes up to 160 kbit/s.
            argv = {"lame", "--quiet", "-b", rate < 32000 ? "128" : "192", master, path};
        else
            argv = {"lame", "--quiet", "-V", "2", master, path};
        // The master WAV is removed whether or not the encoder succeeded.
        child_run run = run_child(argv);
        std::remove(master.c_str());
        if (!run.started || run.exit_status != 0) {
            std::fprintf(stderr, "%s: %s: %s failed: %s%s\n", program_invocation_short_name, path.c_str(), argv[0].c_str(),
                         run.failure.c_str(), run.err.c_str());
            // Drops whatever partial output the encoder left.
            std::remove(path.c_str());
            return false;
        }
    }

    // Where the music sits in the file as decoded: the MP3's delays.
    sp_song *decoded = sp_decode_file(path.c_str());
    int count = 0;
    const float *x = sp_samples(decoded, &count);
    double agreement = 0;
    // The lag is searched only when the decode succeeded at the mix's rate; anything else counts
    // as not lining up.
    long lag = decoded && !sp_error(decoded) && sp_rate(decoded) == rate
                   ? timeline_lag(mono, x, count, rate, song.align_from_s, &agreement)
                   : -1;
    sp_free(decoded);
    if (lag < 0) {
        std::fprintf(stderr,
                     "%s: %s: the decoded file does not line up with the music made "
                     "(best agreement %.2f)\n",
                     program_invocation_short_name, path.c_str(), agreement);
        return false;
    }
    // Example: a lag of 1105 samples at 44100 Hz is about 0.025 s, added to the first beat and to
    // every beat time.
    const double shift = static_cast<double>(lag) / rate;

    // extra's fields go in first, so the fields set below replace any of the same name.
    json truth = song.extra;
    truth["song"] = file;
    truth["rate"] = rate;
    truth["format"] = song.format;
    truth["bpms"] = bpms_text(song.tempo);
    json steps = json::array();
    for (const tempo_step &t : song.tempo)
        steps.push_back({{"beat", t.beat}, {"bpm", t.bpm}});
    truth["tempo"] = steps;
    truth["timeline_shift_s"] = shift;
    truth["first_beat_s"] = song.first_beat_s + shift;
    json times = json::array();
    // beats + 1 times, for beat 0 through song.beats, each rounded to 1e-7 s.
    for (int b = 0; b <= song.beats; ++b)
        times.push_back(
            std::round((beat_time(song.tempo, song.first_beat_s, b) + shift) * 1e7) / 1e7);
    truth["beats"] = times;
    std::string part = truth_path + ".part";
    std::ofstream f(part);
    f << truth.dump(1) << "\n";
    f.close();
    // The same .part-then-rename step as the WAV, so a truth file is never left half written.
    if (!f || std::rename(part.c_str(), truth_path.c_str()) != 0) {
        std::fprintf(stderr, "%s: %s: cannot write\n", program_invocation_short_name, truth_path.c_str());
        std::remove(part.c_str());
        return false;
    }
    // The length printed is the last truth beat on the mix's own timeline, without the shift.
    const double end_s = beat_time(song.tempo, song.first_beat_s, song.beats);
    std::printf("%-28s %s, %d Hz, %s, %.1f s%s\n", file.c_str(), bpms_text(song.tempo).c_str(),
                rate, song.what.c_str(), end_s,
                lag ? (", the file's timeline " + std::to_string(lag) + " samples later").c_str()
                    : "");
    return true;
}
