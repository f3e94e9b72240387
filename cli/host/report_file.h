// The report page written as the songs finish: each song's rows (with its
// maps) go to the disk in the run's order and leave memory, and the page
// takes its name only when whole, with the summary that needs every song.
#pragma once
#include <memory>
#include <string>

#include "files/files.h"
#include "judging/result.h"
#include "reports/report.h"

class report_file {
public:
    report_file(const std::string &path, const thresholds &th, bool applying);
    // The song's rows, after those of the songs added before it.
    void add(const song_result &song);
    // The page whole under its name: the top with `sum`, the rows, the end.
    // False with the reason when it cannot be written; any page that had
    // the name is then as it was.
    bool finish(const summary &sum, std::string &error);

private:
    std::string path_;
    thresholds th_;
    bool applying_;
    int order_ = 0;
    spool_file rows_;
};
