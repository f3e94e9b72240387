// The report page: the whole run as one HTML file (no network, no script
// from elsewhere) to look at in a browser: the summary with a histogram of
// the shifts, then one row per timing, sortable by shift and by strength,
// failures and refusals marked. Its maps are either inside it (one
// self-contained file) or PNG files in a folder beside it, which the browser
// loads as their rows come into view (a page for thousands of songs).
#pragma once
#include <string>
#include <vector>

#include "reports/report.h"
#include "judging/result.h"

// Where the page's maps are.
enum class map_place {
    inside, // in the page, as data: URLs
    beside, // files in MAPS_FOLDER beside the page, each loaded when its row comes near the view
};

// The folder beside the page that holds its maps (map_place::beside).
extern const char *const MAPS_FOLDER;

// A map the page shows from beside it: its path relative to the page
// ("maps/3f9c0e7a1d2b4c68a0e1f2d3c4b5a697.png") and its bytes, empty when
// its file is there already.
struct map_file {
    std::string name;
    const std::string *png = nullptr;
};

// The map's path relative to the page, from its key (a hash of all that
// decides its pixels: maps.h): plain ASCII whatever the song is called, the
// same from run to run for the same picture, so that a map the folder holds
// is not drawn again, and another for any change to the picture, so that a
// page made earlier keeps showing its own maps until the new page replaces
// it. Rows whose maps would be the same picture show the same file.
std::string map_file_name(const std::string &key);

// Whether a file name in MAPS_FOLDER is one that map_file_name makes (or
// that earlier versions made: a row's number and a hash).
bool is_map_file_name(const std::string &name);

// The page's bytes. Maps come from each timing's `map_png`. Every text taken
// from simfiles and paths is escaped (and made valid UTF-8).
std::string report_page(const std::vector<song_result> &songs, const thresholds &th,
                        const summary &sum, bool applying);

// The same page in three parts, so that it can be written as the songs
// finish, their rows set aside until the summary (which the top holds) is
// known: the top, each song's rows in the run's order (`order` counts the
// rows made so far, from 0), and the end. `columns` names the offset columns
// for the formats of all the run's charts (offset_columns_for). With the
// maps beside the page (each timing's `map.key` names its file, and
// `map.width` and `map.height` give its size), report_rows adds the maps its
// rows show to `beside`, for the caller to write under their names.
std::string report_page_top(const thresholds &th, const summary &sum, bool applying,
                            const offset_columns &columns, map_place maps = map_place::inside);
std::string report_rows(const song_result &song, const thresholds &th, bool applying, int &order,
                        const offset_columns &columns, map_place maps = map_place::inside,
                        std::vector<map_file> *beside = nullptr);
std::string report_page_end();

// Text made safe inside HTML elements and quoted attributes.
std::string html_escape(const std::string &text);
