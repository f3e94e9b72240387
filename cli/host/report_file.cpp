/*
 * Decides where --report writes, locks a report folder against a second run, and writes the page
 * while the songs finish. place_report turns the path given into either one page file or a folder
 * holding index.html and maps/. report_file spools each song's rows as it is added and writes that
 * song's PNG maps into the folder at once. finish then builds the page from its top, the spooled
 * rows and its end, and commits it under its name. Only after the commit does it remove maps the
 * page no longer shows; on any failure it removes the maps this run created instead.
 */
#include "report_file.h"

#include <filesystem>

#include "reports/report_page.h"
#include "text/paths.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

bool is_page_name(const std::string &path)
{
    // The extension is compared lowercased, so "Report.HTML" counts as a page name.
    std::string ext = lower_extension(path);
    return ext == ".html" || ext == ".htm";
}

} // namespace

bool place_report(options &opt, std::string &error)
{
    if (opt.report.empty())
        return true;
    const std::string given = opt.report;
    path_kind kind = kind_of(given);
    // The path is a folder when it has no file name (ends in a separator), is an existing folder,
    // or does not exist yet and is not named .html or .htm. For example, "out/" and a missing
    // "out" are folders, a missing "out.html" is a page, and an existing "notes.txt" is refused
    // just below.
    bool folder = !fs_path(given).has_filename() || kind == path_kind::folder ||
                  (kind == path_kind::missing && !is_page_name(given));
    if (!folder && !is_page_name(given)) {
        error = "--report " + given + ": that is a file, and no .html page: give a page "
                "(FILE.html) or a folder (DIR/) for the page and its maps";
        return false;
    }
    // A single page leaves `opt` unchanged, and report_maps stays empty, so its maps go inside the
    // page.
    if (!folder)
        return true;
    fs::path dir = fs_path(given);
    std::string maps = utf8_of(dir / fs_path(MAPS_FOLDER)), why;
    // The maps folder is made now, so a failure surfaces as a command-line complaint before
    // anything is measured.
    if (!make_folders(maps, why)) {
        error = "--report " + given + ": the folder for the page and its maps cannot be made (" +
                why + ")";
        return false;
    }
    // The folder's page is always index.html.
    opt.report = utf8_of(dir / fs_path("index.html"));
    opt.report_maps = maps;
    return true;
}

const char *const REPORT_LOCK = "syncprobe.lock";

bool hold_report_folder(const options &opt, file_lock &lock, std::string &error,
                        std::string &warning)
{
    // Only a folder report takes the lock; a single page has nothing to hold.
    if (opt.report_maps.empty())
        return true;
    fs::path folder = fs_path(opt.report).parent_path();
    std::string path = utf8_of(folder / fs_path(REPORT_LOCK)), why;
    switch (lock.take(path, why)) {
    case file_lock::outcome::held:
        return true;
    case file_lock::outcome::in_use:
        error = "--report " + utf8_of(folder) + ": the folder is in use by another run (" + path +
                " is locked by it): run again when that run is over, or give another folder";
        return false;
    // A lock that cannot be taken only warns, and the run goes on without it; only a lock held by
    // another run stops it.
    case file_lock::outcome::failed:
        warning = "--report " + utf8_of(folder) + ": " + path + " cannot be locked (" + why +
                  "): nothing keeps another run from writing the folder at the same time";
        return true;
    }
    // Reached only if take returns an outcome other than the three handled above.
    return true;
}

report_file::report_file(const std::string &path, const thresholds &th, bool applying,
                         const offset_columns &columns, const std::string &maps)
    : path_(path), maps_(maps), th_(th), applying_(applying), columns_(columns), rows_(path)
{
    // Clears what an earlier run stopped mid-write left beside the page.
    remove_stale_temporaries(path);
}

void report_file::add(const song_result &song)
{
    if (maps_.empty()) {
        // Without a maps folder, the maps are kept inside the rows themselves.
        rows_.write(report_rows(song, th_, applying_, order_, columns_));
        return;
    }
    std::vector<map_file> maps;
    rows_.write(report_rows(song, th_, applying_, order_, columns_, map_place::beside, &maps));
    for (const map_file &m : maps)
        write_map(m);
}

// A map under its name, written whole; one that is there already holds the
// same picture (the name says which) and stays as it is. A map that was not
// drawn (its file was there whole when its song was measured) has nothing
// to write.
void report_file::write_map(const map_file &map)
{
    // Only the part after the last '/' is used; with no '/', rfind gives npos, and npos + 1 wraps
    // to 0, so the whole name is kept.
    std::string file = map.name.substr(map.name.rfind('/') + 1);
    // The name is recorded even when nothing is written below, so remove_unshown keeps the file.
    shown_.insert(file);
    if (!error_.empty() || map.png->empty())
        return; // the page will not be written: nor are its maps
    std::string path = utf8_of(fs_path(maps_) / fs_path(file)), there, why;
    int err = 0;
    // A file already holding the same bytes is left untouched.
    if (read_file(path, there, err) == read_status::ok && there == *map.png)
        return;
    // Checked before writing so that only files this run brings into being are listed in created_,
    // which is all that remove_created deletes.
    bool existed = kind_of(path) != path_kind::missing;
    if (!write_file(path, *map.png, why)) {
        error_ = path + ": " + why;
        return;
    }
    if (!existed)
        created_.push_back(path);
}

bool report_file::finish(const summary &sum, std::string &error)
{
    // A map failed earlier: the page is not written, and the maps this run added are removed.
    if (!error_.empty()) {
        error = error_;
        remove_created();
        return false;
    }
    map_place place = maps_.empty() ? map_place::inside : map_place::beside;
    new_file page(path_);
    page.write(report_page_top(th_, sum, applying_, columns_, place));
    std::string why;
    if (!rows_.copy_into(page, why)) {
        error = path_ + ": " + why;
        remove_created();
        return false;
    }
    page.write(report_page_end());
    // The page takes its name only here, after the rows have been copied in whole.
    if (!page.commit(why)) {
        error = path_ + ": " + why;
        remove_created();
        return false;
    }
    // Old maps are removed only after a successful commit, so a failed run leaves the previous
    // page's maps in place.
    remove_unshown();
    return true;
}

void report_file::remove_created()
{
    for (const std::string &path : created_)
        remove_file(path);
    created_.clear();
}

// The maps of earlier pages that this page does not show, and what runs
// stopped mid-write left of them; anything else in the folder is not ours.
void report_file::remove_unshown()
{
    std::vector<std::string> names;
    if (maps_.empty() || !list_folder(maps_, names))
        return;
    for (const std::string &name : names) {
        fs::path path = fs_path(maps_) / fs_path(name);
        // Only map file names are touched: a map the new page does not show is deleted, and the
        // temporaries left behind by map writes are cleared.
        if (is_map_file_name(name) && !shown_.count(name)) {
            remove_file(utf8_of(path));
            continue;
        }
        const std::string of = temporary_of(name);
        if (is_map_file_name(of))
            remove_stale_temporaries(utf8_of(fs_path(maps_) / fs_path(of)));
    }
}
