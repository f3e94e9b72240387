#include "report_file.h"

#include "reports/report_page.h"

report_file::report_file(const std::string &path, const thresholds &th, bool applying)
    : path_(path), th_(th), applying_(applying), rows_(path)
{
    remove_stale_temporaries(path);
}

void report_file::add(const song_result &song)
{
    rows_.write(report_rows(song, th_, applying_, order_));
}

bool report_file::finish(const summary &sum, std::string &error)
{
    new_file page(path_);
    page.write(report_page_top(th_, sum, applying_));
    if (!rows_.copy_into(page, error))
        return false;
    page.write(report_page_end());
    return page.commit(error);
}
