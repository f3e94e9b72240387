/*
 * Measures every work item and reports on it. Each item is probed by probe_music or probe_simfile
 * into its own slot of results. run_in_order then calls done for the items in order; done writes
 * complaints to stderr and either one song's report or table rows to stdout. After all items, a
 * summary goes out as JSON or text. The exit status is 1 if any song had an error, an unmeasured
 * unit, an unwritten map or a refused apply, and 0 otherwise.
 */
#include "run.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <unistd.h>

#include "batch.h"
#include "probe.h"
#include "report.h"

namespace {

// Messages for the person at the terminal: the file and the reason.
void complain(const song_result &s)
{
    if (!s.error.empty())
        std::cerr << "syncprobe: " << s.path << ": " << s.error << "\n";
    for (const unit_result &u : s.units) {
        // The unit's label is added in brackets only when it has one, e.g. "Pack/a/song.sm
        // [Hard]".
        std::string name = s.path + (u.unit.label.empty() ? "" : " [" + u.unit.label + "]");
        // A unit's own error is shown only when the song has none, so a song-level failure is not
        // repeated for each unit.
        if (!u.measured && s.error.empty())
            std::cerr << "syncprobe: " << name << ": " << u.error << "\n";
        if (!u.map_error.empty())
            std::cerr << "syncprobe: " << name << ": map not written: " << u.map_error << "\n";
        if (u.apply == apply_state::refused)
            std::cerr << "syncprobe: " << name << ": --apply refused: " << u.apply_note << "\n";
    }
}

bool all_good(const song_result &s)
{
    if (!s.error.empty())
        return false;
    for (const unit_result &u : s.units)
        if (!u.measured || !u.map_error.empty() || u.apply == apply_state::refused)
            return false;
    return true;
}

} // namespace

int run(const options &opt, const std::vector<work_item> &items, bool single)
{
    probe_options base;
    base.th = opt.th;
    base.bias = opt.bias;
    base.apply = opt.apply;
    base.how = opt.how;
    base.map.width = opt.map_width;
    base.map.height = opt.map_height;

    std::mutex wav_lock;
    std::vector<song_result> results(items.size());
    auto work = [&](size_t i) {
        // Each worker copies the base options, so setting this item's map path touches no other
        // worker's options.
        probe_options o = base;
        o.map.path = items[i].map;
        // Each slot is written by exactly one call, for its own index.
        results[i] = items[i].music
                         ? probe_music(items[i].path, opt.bpm, opt.offset, o, wav_lock)
                         : probe_simfile(items[i].path, o, wav_lock);
    };

    // Table column width is at least 4, at most 60, otherwise the longest path. Paths of 10 and 80
    // characters give 60.
    size_t width = 4;
    for (const work_item &in : items)
        width = std::max(width, in.path.size());
    width = std::min<size_t>(width, 60);
    bool header_done = false;
    // In JSON mode nothing per-song goes to stdout; the whole document is written once at the end.
    // The table header is printed only before the first row.
    auto done = [&](size_t i) {
        complain(results[i]);
        if (opt.json)
            return;
        if (single) {
            print_song(std::cout, results[i], opt.th);
        } else {
            if (!header_done)
                print_table_header(std::cout, width);
            header_done = true;
            print_table_rows(std::cout, results[i], opt.th, width);
        }
        // Flushing shows each song's lines as soon as it is done, not when the buffer fills.
        std::cout.flush();
    };
    // The progress display is used only for several items, and only when stderr is a terminal.
    bool progress = !single && isatty(STDERR_FILENO);
    run_in_order(items.size(), opt.jobs, work, done,
                 [&](size_t i) { return items[i].path; }, progress);

    summary sum = summarise(results, opt.th);
    if (opt.json) {
        std::cout << to_json(results, opt.th, sum, opt.apply);
    } else {
        if (!single)
            print_summary(std::cout, sum, opt.th, opt.apply);
        if (!opt.quiet)
            print_legend(std::cout, !single, !opt.map.empty());
    }
    for (const song_result &s : results)
        if (!all_good(s))
            return 1;
    return 0;
}
