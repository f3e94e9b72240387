// The StepMania family of charts: .sm (StepMania 3.9 and later, ITG) and
// .ssc (StepMania 5, ITGmania, Etterna). Their text is a list of MSD tags
// ("#NAME:value;"); the song's timing is in #OFFSET, #BPMS, #STOPS (or
// #FREEZES), #DELAYS and #WARPS, which an .ssc chart may have of its own.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "formats/chart_file.h"
#include "timing/timing.h"

// One value of a tag, as the games read it ("//" comments removed, "\x"
// taken as x), with the byte range it came from in the file.
struct msd_param {
    std::string text;
    size_t begin = 0; // first byte after the ':' (or '#')
    size_t end = 0;   // the ':' or ';' that ends it
};

// "#NAME:value:value;" with params[0] the name as written.
struct msd_tag {
    std::string name; // upper case, trimmed
    std::vector<msd_param> params;
};

// Splits a simfile into its tags the way the games do: "//" starts a
// comment up to the end of the line, a backslash escapes the next character,
// and a '#' at the start of a line ends a tag whose ';' is missing.
std::vector<msd_tag> parse_msd(const std::string &bytes);

// Reads a list "beat=value,beat=value,..." of #BPMS, #STOPS and the like.
// Whitespace around entries and numbers is free and an empty entry (a
// trailing comma) is ignored. On a malformed entry returns false and
// describes it in `error`.
bool parse_timing_list(const std::string &text, std::vector<timing_entry> &out,
                       std::string &error);

// Sorts the lists and turns the old negative BPMs and negative stops into the
// warps they stand for, as the games do when they load a .sm file. Returns
// false with a reason for timing that cannot be played (no BPM, a BPM of 0, a
// negative delay or warp length, numbers out of range).
bool normalise_timing(timing &t, std::string &error);

// Where the number of an #OFFSET value sits in the file: the bytes
// [begin, end). Whitespace and comments around it are not part of it.
// Returns false when the value is not one plain number.
bool offset_number_span(const std::string &bytes, const msd_tag &tag, size_t &begin, size_t &end);

// Reads an .sm or .ssc file (its extension chooses the rules) into the
// program's record.
void read_stepmania(const std::string &path, const std::string &bytes, chart_file &out);

// An #OFFSET tag of its own for an .ssc chart, on a line of its own (with
// the file's line ends).
std::string stepmania_own_offset(const std::string &bytes, const std::string &value);

// Whether `path` is an .sm file with an .ssc among `folder`: the games
// then read the .ssc alone.
bool stepmania_shadowed(const std::string &path, const std::vector<std::string> &folder);
