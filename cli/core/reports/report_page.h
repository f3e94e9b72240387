// The report page: the whole run as one self-contained HTML file (maps
// embedded, no network, no script from elsewhere) to look at in a browser:
// the summary with a histogram of the shifts, then one row per timing,
// sortable by shift and by strength, failures and refusals marked.
#pragma once
#include <string>
#include <vector>

#include "reports/report.h"
#include "judging/result.h"

// The page's bytes. Maps come from each timing's `map_png`. Every text taken
// from simfiles and paths is escaped (and made valid UTF-8).
std::string report_page(const std::vector<song_result> &songs, const thresholds &th,
                        const summary &sum, bool applying);

// The same page in three parts, so that it can be written as the songs
// finish, their rows set aside until the summary (which the top holds) is
// known: the top, each song's rows in the run's order (`order` counts the
// rows made so far, from 0), and the end.
std::string report_page_top(const thresholds &th, const summary &sum, bool applying);
std::string report_rows(const song_result &song, const thresholds &th, bool applying, int &order);
std::string report_page_end();

// Text made safe inside HTML elements and quoted attributes.
std::string html_escape(const std::string &text);
