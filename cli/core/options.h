// What the user asked for: the songs, the thresholds, the target, what to
// write. Filled by the command line (app/command_line.h) or by the page.
#pragma once
#include <string>
#include <vector>

#include "judging/bias.h"
#include "judging/decide.h"
#include "judging/result.h"
#include "listen/listening.h"
#include "timing/timing.h"

struct options {
    std::vector<std::string> paths; // simfiles, folders of songs, music files
    double bpm = 0;                 // > 0: the music files' BPM
    double offset = 0;              // the music files' current offset
    bool offset_given = false;      // --offset was on the command line
    std::string map;                // "" for no map; a file, or a folder for many songs
    std::string report;             // "" for none; the report page's HTML file (--report
                                    // names it, or a folder for it and its maps)
    std::string report_maps;        // the folder of the page's maps beside it; "" when they
                                    // are inside the page
    int map_width = 600;            // the library's raster in a .bmp map (--map-size)
    int map_height = 120;
    int labelled_width = 1200;      // the raster of a labelled map: large enough to show
    int labelled_height = 300;      // the band of a full mix (--map-size sets both)
    bool json = false;
    bool quiet = false;             // no legend
    int jobs = 1;                   // songs measured at once
    thresholds th;
    sync_target bias;               // --bias (source flag), else the default
    bool apply = false;             // --apply or --dry-run
    apply_options how;
    listen_request listen;          // --listen: the music with a tick on every beat
    std::string cache;              // --cache: the cache's file; "" for the user's cache folder
    bool no_cache = false;          // --no-cache: measure everything, keep nothing
    std::string new_chart;          // --new-chart: the simfile to start from a music file's tempo
    bool find_tempo = false;        // --find-tempo: a simfile's music's tempo against its #BPMS
    bool music_tempo = false;       // a music file without --bpm gets its tempo found (the
                                    // program does; the page does not yet)
};
