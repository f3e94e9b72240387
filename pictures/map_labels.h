// What the labelled map writes around the library's raster: plain values
// and already-formatted words, filled in by whoever measured the song (the
// program, the browser page), so that drawing needs nothing else.
#pragma once
#include <string>
#include <vector>

// A choice the measurement offers: an orange dashed line of the raster.
struct map_choice {
    double lag_ms = 0;   // where its line sits on the raster (attacks after the beats)
    std::string text;    // "#OFFSET -0.2986 (+23.6 ms, strength 0.99)"
};

// A beat of the chart and when it is heard, for the marks along the top.
struct map_beat {
    double beat = 0;     // beat number, as the chart counts
    double time_s = 0;   // music time it is heard at
};

// One stretch of the song measured on its own, for the strip below.
struct map_stretch {
    double start_s = 0, end_s = 0; // music time it covers
    double shift_ms = 0;           // where its attacks sit after its beats
    bool measured = false;         // false: nothing found there
};

struct map_labels {
    std::string title;              // UTF-8 the font shows (the caller chooses a fallback)
    std::string chart;              // the chart or timing label, "" for the song's timing
    std::string bpm;                // "140" or "120 - 180"
    std::string offset;             // the current #OFFSET as written
    std::string offset_name = "#OFFSET"; // what the chart's format calls that number
    std::string target;             // "null (attacks on the beats)"
    int range_ms = 100;             // the raster's lags: -range .. +range (sp_map_range)
    double target_ms = 0;           // the lag the sync target wants (ITG: +9); 0: the beats
    double duration_s = 0;          // music time the raster's width covers
    std::vector<map_beat> beats;    // candidates for the beat marks, in order of time
    std::vector<map_choice> choices; // strongest first, as the raster draws them
    double last_beat_s = -1;        // the last beat measured; after it the raster repeats it
    std::vector<map_stretch> stretches; // empty: the song was not examined in stretches
    double jump_at_s = -1;          // where a jump happens, < 0: none
    std::vector<std::string> diagnosis; // how the stretches disagree, one sentence each
    bool trace = true;              // the raster shows where each 8-beat section sits
    std::vector<double> profile;    // what was heard at lags -100 .. +100 ms (201 values), all
                                    // beats together, drawn beside the raster; empty: none
};
