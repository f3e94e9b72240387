// What an MP3 file's first frame says about its timeline: whether it is a
// "Xing" or "Info" tag frame (or an ordinary frame of music), the encoder
// delay and padding that a LAME tag records, and the number of frames.
//
// The game plays every frame from the start of the file, the encoder's delay
// included, and an "Info" frame comes out as one frame of silence; syncprobe
// measures on that same timeline. A gapless player starts later: it drops the
// tag frame and the encoder delay plus the decoder's own 529 samples.
#pragma once
#include <cstddef>
#include <string>

enum class mp3_tag_kind { none, xing, info };

struct mp3_timeline {
    bool mp3 = false;           // a Layer III frame was found at all
    mp3_tag_kind tag = mp3_tag_kind::none;
    int rate = 0;               // Hz, of the first frame
    int frame_samples = 0;      // 1152 (MPEG-1) or 576 (MPEG-2 and 2.5)
    long frames = -1;           // frames of music the tag counts, -1: not recorded
    bool lame = false;          // the tag carries encoder delay and padding
    std::string encoder;        // the tag's encoder text ("LAME3.100"), when it has one
    int delay = 0;              // samples the encoder put before the music
    int padding = 0;            // samples it put after the music
};

// Reads the first frame the way the game's timeline is built: ID3v2 tags
// skipped, the first Layer III header that another one follows at its
// length, the tag frame behind its side information.
mp3_timeline read_mp3_timeline(const unsigned char *data, size_t size);

// The decoder delay every gapless player adds to the encoder's own.
const int MP3_DECODER_DELAY = 529;

// How many samples later a gapless player starts the file than the game
// does: the encoder and decoder delays, and the "Info" frame; 0 when the
// file records no delay.
long gapless_start_samples(const mp3_timeline &t);

// The length in seconds that the tag promises on the game's timeline (the
// "Info" frame included), or NaN when it records no frame count.
double mp3_expected_seconds(const mp3_timeline &t);

// "Info", "Xing" or "none".
const char *mp3_tag_name(mp3_tag_kind k);
