// Songs made in code for the program's tests: WAVs of drum-like clicks and
// charts of them.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline void put16(std::ofstream &f, int v)
{
    f.put(static_cast<char>(v & 255));
    f.put(static_cast<char>((v >> 8) & 255));
}

inline void put32(std::ofstream &f, uint32_t v)
{
    put16(f, static_cast<int>(v & 0xffff));
    put16(f, static_cast<int>(v >> 16));
}

// The header of a mono WAV at 44100 Hz in the given format, up to its data.
inline void wav_header(std::ofstream &f, int format, int bytes_per_sample, uint32_t data)
{
    f.write("RIFF", 4);
    put32(f, 36 + data);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, format);
    put16(f, 1);
    put32(f, 44100);
    put32(f, 44100 * bytes_per_sample);
    put16(f, bytes_per_sample);
    put16(f, 8 * bytes_per_sample);
    f.write("data", 4);
    put32(f, data);
}

// A 16-bit mono WAV at 44100 Hz.
inline void write_wav(const std::string &path, const std::vector<float> &samples)
{
    std::ofstream f(path, std::ios::binary);
    uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    wav_header(f, 1, 2, data);
    for (float s : samples)
        put16(f, static_cast<int>(std::lround(std::max(-1.0f, std::min(1.0f, s)) * 32767)));
}

// Drum-like clicks at the given times (seconds): a burst of noise with a
// fast decay on each.
inline std::vector<float> clicks_at(const std::vector<double> &times, double seconds)
{
    std::vector<float> s(static_cast<size_t>(seconds * 44100), 0.0f);
    uint32_t seed = 12345;
    for (double t : times) {
        size_t at = static_cast<size_t>(std::lround(t * 44100));
        for (size_t i = 0; i < 2000 && at + i < s.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            double noise = (static_cast<double>(seed >> 8) / 8388608.0) - 1.0;
            s[at + i] += static_cast<float>(0.8 * noise * std::exp(-static_cast<double>(i) / 220.0));
        }
    }
    return s;
}

// The clicks at `bpm` whose first beat is at `first` seconds. Silence when
// bpm is 0.
inline std::vector<float> clicks(double bpm, double first, double seconds)
{
    std::vector<double> times;
    for (double t = first; bpm > 0 && t < seconds; t += 60.0 / bpm)
        times.push_back(t);
    return clicks_at(times, seconds);
}

// A song folder with a click track whose first beat is at 0.5 s and a
// chart of it at 120 BPM with the given #OFFSET text.
inline std::string make_song(const std::string &dir, const std::string &offset, double bpm = 120,
                      const std::string &simfile = "song.sm", const std::string &bpms = "0=120")
{
    std::filesystem::create_directories(dir);
    write_wav(dir + "/song.wav", clicks(bpm, 0.5, 20));
    std::ofstream(dir + "/" + simfile) << "#TITLE:t;\n#MUSIC:song.wav;\n#OFFSET:" << offset
                                       << ";\n#BPMS:" << bpms << ";\n";
    return dir + "/" + simfile;
}

