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

// Text made safe inside HTML elements and quoted attributes.
std::string html_escape(const std::string &text);
