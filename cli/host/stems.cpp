/*
 * Hands the library a timing unit's music as bytes it can decode. That is the music file itself, a
 * single readable stem as it is, or several stems mixed together. Mixing decodes each stem,
 * resamples it to the rate of the first stem that decodes, sums the samples into one buffer, and
 * wraps the result as a mono 32-bit float WAV. read_stems records each stem's bytes and the reason
 * it cannot be played, in parallel vectors, and mix_stems consumes them and writes a note naming
 * the stems used and those left out. music_id gives units with the same music one key.
 */
#include "stems.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <syncprobe.h>

#include "measure.h"
#include "song_ptr.h"
#include "text/paths.h"

namespace {

std::string name_of(const std::string &path) { return utf8_of(fs_path(path).filename()); }

// An Ogg stream whose first page holds Opus: the library reads Vorbis only.
bool is_opus(const std::string &bytes)
{
    // An Ogg page header is 27 bytes, so with a one-segment table the first packet starts at byte
    // 28. The 36-byte minimum keeps the compare within the bytes.
    return bytes.size() >= 36 && std::memcmp(bytes.data(), "OggS", 4) == 0 &&
           bytes.compare(28, 8, "OpusHead") == 0;
}

void put_u32(std::string &b, uint32_t v)
{
    // Little-endian, lowest byte first, as RIFF requires.
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_u16(std::string &b, uint16_t v)
{
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}

// Mono 32-bit float samples as a WAV file.
std::string float_wav(const std::vector<float> &samples, int rate)
{
    // Four bytes per float sample; for example, 44100 samples make 176400 data bytes.
    uint32_t data = static_cast<uint32_t>(samples.size() * 4);
    std::string b = "RIFF";
    // The RIFF size counts everything after its own 8 bytes: the 36 bytes of header that follow
    // plus the data.
    put_u32(b, 36 + data);
    b += "WAVEfmt ";
    put_u32(b, 16);
    // These fields are: format 3 (float), 1 channel, the sample rate, bytes per second as rate *
    // 4, 4 bytes per frame, and 32 bits per sample.
    put_u16(b, 3); // IEEE float
    put_u16(b, 1);
    put_u32(b, static_cast<uint32_t>(rate));
    put_u32(b, static_cast<uint32_t>(rate) * 4);
    put_u16(b, 4);
    put_u16(b, 32);
    b += "data";
    put_u32(b, data);
    size_t at = b.size();
    b.resize(at + data);
    if (data)
        std::memcpy(&b[at], samples.data(), data);
    return b;
}

// Adds `count` samples at `rate` into `mix` at `mix_rate`, the rate changed
// by straight lines between samples when the two differ.
void add_into(std::vector<float> &mix, int mix_rate, const float *s, int count, int rate)
{
    // At the same rate, samples add one to one, and the mix grows to the longest stem.
    if (rate == mix_rate) {
        if (mix.size() < static_cast<size_t>(count))
            mix.resize(static_cast<size_t>(count), 0.0f);
        for (int i = 0; i < count; ++i)
            mix[static_cast<size_t>(i)] += s[i];
        return;
    }
    // The resampled length; for example, 48000 samples at 48 kHz into a 44.1 kHz mix give
    // floor(48000 * 44100 / 48000) = 44100 samples.
    size_t n = static_cast<size_t>(std::floor(static_cast<double>(count) * mix_rate / rate));
    if (mix.size() < n)
        mix.resize(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        // Each output sample is read at a fractional input position and drawn on the line between
        // its two neighbours. For example, output 1 at 48 kHz into 44.1 kHz gives at ≈ 1.088, so k
        // = 1 and f ≈ 0.088. Both neighbour indexes are clamped to the last sample.
        double at = static_cast<double>(i) * rate / mix_rate;
        size_t k = static_cast<size_t>(at);
        double f = at - static_cast<double>(k);
        float a = s[std::min<size_t>(k, static_cast<size_t>(count - 1))];
        float b = s[std::min<size_t>(k + 1, static_cast<size_t>(count - 1))];
        mix[i] += static_cast<float>(a + (b - a) * f);
    }
}

} // namespace

std::string music_id(const timing_unit &u)
{
    std::string key = u.music;
    // Appends each stem after the first, one per line, to u.music.
    for (size_t i = 1; i < u.stems.size(); ++i)
        key += '\n' + u.stems[i];
    return key;
}

void read_stems(const timing_unit &u, stems_read &out)
{
    // Each stem adds exactly one entry to paths, bytes and why, so the three stay parallel by
    // index.
    for (const std::string &path : u.stems) {
        std::string bytes, why;
        if (!read_music(path, bytes, why))
            bytes.clear();
        else if (is_opus(bytes))
            why = "Opus, which syncprobe does not decode";
        // An unreadable stem or an Opus stem keeps its reason but no bytes.
        if (!why.empty())
            bytes.clear();
        out.paths.push_back(path);
        out.bytes.push_back(std::move(bytes));
        out.why.push_back(why);
    }
}

bool mix_stems(const stems_read &in, music_bytes &out)
{
    std::vector<float> mix;
    // Stays 0 until the first stem that decodes fixes the mix rate.
    int mix_rate = 0;
    std::string mixed, left_out;
    int used = 0;
    for (size_t i = 0; i < in.paths.size(); ++i) {
        const std::string &path = in.paths[i], &bytes = in.bytes[i];
        if (!in.why[i].empty()) {
            left_out += (left_out.empty() ? "" : "; ") + name_of(path) + ": " + in.why[i];
            continue;
        }
        // song_ptr frees each decoded stem at the end of its pass through the loop.
        song_ptr song(sp_decode(bytes.data(), static_cast<int>(bytes.size())));
        if (const char *e = sp_error(song.get())) {
            left_out += (left_out.empty() ? "" : "; ") + name_of(path) + ": " + e;
            continue;
        }
        int count = 0;
        const float *s = sp_samples(song.get(), &count);
        int rate = sp_rate(song.get());
        // A stem that decodes to no samples is skipped without appearing in the note.
        if (!s || count <= 0 || rate <= 0)
            continue;
        if (mix_rate == 0)
            mix_rate = rate;
        add_into(mix, mix_rate, s, count, rate);
        ++used;
        mixed += (mixed.empty() ? "" : ", ") + name_of(path);
        // This keeps the WAV's byte count within the int that sp_decode takes as its size.
        if (mix.size() * 4 > 0x7FFFFF00u) {
            out.error = "the stems played together are too long to measure (" + path + ")";
            return false;
        }
    }
    // With no stem decoded, the error lists each reason collected.
    if (used == 0) {
        out.error = "none of the song's stems can be decoded: " + left_out;
        return false;
    }
    // For example, two stems give "the song's 2 stems, played together as the game plays them:
    // a.ogg, b.ogg".
    out.note = used == 1 ? "measured on " + mixed + " alone"
                         : "the song's " + std::to_string(used) +
                               " stems, played together as the game plays them: " + mixed;
    if (!left_out.empty())
        out.note += "; left out of the mix: " + left_out;
    out.bytes = float_wav(mix, mix_rate);
    return true;
}

bool read_unit_music(const timing_unit &u, music_bytes &out)
{
    // With no stems, the music file is read as it is.
    if (u.stems.empty())
        return read_music(u.music, out.bytes, out.error);
    stems_read stems;
    read_stems(u, stems);
    // A single readable stem skips decoding entirely. A single stem that cannot be read goes to
    // mix_stems, which reports why.
    if (u.stems.size() == 1 && stems.why[0].empty()) {
        out.bytes = std::move(stems.bytes[0]); // the file as it is: its own length and timeline
        return true;
    }
    return mix_stems(stems, out);
}
