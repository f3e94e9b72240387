// One whole job as a host program does it, through the shared library and
// its public interface only: sp_decode_file (reading, decoding and the onset
// curve), sp_measure on beats over the whole song, a 600x120 map,
// sp_free. cpu_harness runs it as a process of its own and counts its CPU
// time against ffmpeg's decode of the same file.
//
// Usage: whole_job SONG [BPM [FIRST]]   (120 BPM, first beat at 0 s)
// Exit status 0 when every step succeeded.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "syncprobe.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: whole_job SONG [BPM [FIRST]]\n");
        return 2;
    }
    const double bpm = argc > 2 ? std::atof(argv[2]) : 120.0;
    const double first = argc > 3 ? std::atof(argv[3]) : 0.0;

    sp_song *song = sp_decode_file(argv[1]);
    if (!song || sp_error(song)) {
        std::fprintf(stderr, "whole_job: %s\n", song ? sp_error(song) : "out of memory");
        sp_free(song);
        return 1;
    }
    std::vector<double> beats;
    for (double t = first; t < sp_duration(song); t += 60.0 / bpm)
        beats.push_back(t);
    bool ok = sp_measure(song, beats.data(), (int)beats.size(), 0.0) == 0;
    const unsigned char *bmp = nullptr;
    ok = ok && sp_map_bmp(song, 600, 120, &bmp) > 0;
    if (!ok)
        std::fprintf(stderr, "whole_job: %s\n", sp_error(song) ? sp_error(song) : "no map");
    sp_free(song);
    return ok ? 0 : 1;
}
