// One input from start to end: read it, measure it, judge it, and apply the
// fix.
#pragma once
#include <string>
#include <vector>

#include "apply.h"
#include "measure.h"
#include "judging/result.h"

struct probe_options {
    thresholds th;
    bool apply = false;     // --apply (or --dry-run)
    apply_options how;
    map_request map;        // map.path: for this input
    sync_target bias;       // --bias, when given (source flag)
    measurement_cache *cache = nullptr; // measurements of earlier runs, when used
    decoded_music *keep = nullptr; // the music decoded, kept for what follows measuring
};

// A simfile read, its timings measured and judged; `file` keeps what was
// read, for apply_song.
song_result measure_simfile(const std::string &path, const probe_options &opt,
                            chart_file &file);

// ... with the song's other difficulty files `together` (see
// join_difficulties), read into `others`: measured as one.
song_result measure_simfile(const std::string &path, const std::vector<std::string> &together,
                            const probe_options &opt, chart_file &file,
                            std::vector<chart_file> &others);

// A simfile: its timings measured and, with apply, its #OFFSET rewritten;
// with the song's other difficulty files `together`, all of them alike.
song_result probe_simfile(const std::string &path, const probe_options &opt,
                          const std::vector<std::string> &together = {});

// A music file played at a constant BPM with the given offset.
song_result probe_music(const std::string &path, double bpm, double offset,
                        const probe_options &opt);

// A music file played on a tempo map (a new chart's timing); `in_hand`: the
// file already read and decoded (see measure_song).
song_result probe_music(const std::string &path, const timing &t, const probe_options &opt,
                        music_in_hand *in_hand = nullptr);
