// The report page written as the songs finish: each song's rows go to the
// disk in the run's order and leave memory, and the page takes its name only
// when whole, with the summary that needs every song. Its maps are inside
// it, or, for a page written into a folder, PNG files in the folder's
// maps/, each written whole as its song is added.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/files.h"
#include "judging/result.h"
#include "options.h"
#include "reports/report.h"
#include "reports/report_page.h"

// Where `--report` writes, by the path given: a folder (the page as its
// index.html, the maps in its maps/) when the path ends in a separator,
// names a folder, or names nothing yet and does not end in .html or .htm;
// otherwise the page itself, one file with its maps inside. A file that
// exists and is not .html or .htm is refused: it is no page to write over,
// and no folder. Sets `opt.report` to the page's file and
// `opt.report_maps` to the maps' folder (made here), "" when they are
// inside the page. False with the complaint about the command line.
bool place_report(options &opt, std::string &error);

// The file in a report folder that a run writing the folder holds locked.
extern const char *const REPORT_LOCK;

// For a page written into a folder (place_report gave it `opt.report_maps`),
// takes the folder for this run by locking its REPORT_LOCK, held as long as
// `lock` lives, so that a second run over the folder stops before measuring
// rather than mixing its maps and page with this run's. Nothing to take for
// a page in one file. False with the complaint when another run holds the
// folder; a lock the system cannot take (some network folders) is only
// warned of in `warning`, and the run goes on.
bool hold_report_folder(const options &opt, file_lock &lock, std::string &error,
                        std::string &warning);

class report_file {
public:
    // `columns`: the offset columns for the formats of the run's charts.
    // `maps`: the folder beside the page for its maps; "" for none, the maps
    // inside the page.
    report_file(const std::string &path, const thresholds &th, bool applying,
                const offset_columns &columns, const std::string &maps = "");
    // The song's rows, after those of the songs added before it; its maps
    // go to their files now.
    void add(const song_result &song);
    // The page whole under its name: the top with `sum`, the rows, the end;
    // then the maps of earlier pages that this one does not show are
    // removed. False with the file and the reason when something could not
    // be written: any page that had the name is then as it was, and so are
    // its maps.
    bool finish(const summary &sum, std::string &error);

private:
    std::string path_;
    std::string maps_;
    thresholds th_;
    bool applying_;
    offset_columns columns_;
    int order_ = 0;
    spool_file rows_;
    std::string error_;                // the first map that could not be written, and why
    std::set<std::string> shown_;      // the maps' file names that the page shows
    std::vector<std::string> created_; // the maps' files this run made (none had the name)

    void write_map(const map_file &map);
    void remove_created();
    void remove_unshown();
};
