// The command line: what the user asked for, read and checked.
#pragma once
#include <string>
#include <vector>

#include "bias.h"
#include "offset.h"
#include "result.h"
#include "timing.h"

struct options {
    std::vector<std::string> paths; // simfiles, folders of songs, music files
    double bpm = 0;                 // > 0: the music files' BPM
    double offset = 0;              // the music files' current offset
    bool offset_given = false;      // --offset was on the command line
    std::string map;                // "" for no map; a file, or a folder for many songs
    std::string report;             // "" for none; the report page's HTML file
    int map_width = 600;
    int map_height = 120;
    bool json = false;
    bool quiet = false;             // no legend
    int jobs = 1;                   // songs measured at once
    thresholds th;
    sync_target bias;               // --bias (source flag), else the default
    bool apply = false;             // --apply or --dry-run
    apply_options how;
};

// Reads and checks the command line into `out`. Returns -1 when the program
// is to run; otherwise the exit status, with the help, the version or the
// complaint already printed.
int parse_options(int argc, char **argv, options &out);

// Prints a complaint about the command line and returns the exit status of
// bad usage.
int usage_error(const std::string &message);
