#include "run.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include <syncprobe.h>

#include "batch.h"
#include "cache/cache.h"
#include "cache/build_identity.h"
#include "probe.h"
#include "report_file.h"
#include "files/files.h"
#include "listen/write_listening.h"
#include "reports/report.h"
#include "reports/tempo_report.h"
#include "tempo/probe_tempo.h"
#include "text/text.h"

namespace {

// Messages for the person at the terminal: the file and the reason. What
// the text report on the same screen already says is not said twice.
struct shown_by_report {
    bool failures = false;   // read errors, failed measurements, refusals
    bool map_errors = false;
    bool notes = false;      // how the music was found
};

void complain(const song_result &s, shown_by_report shown)
{
    std::ostringstream text;
    if (!s.error.empty() && !shown.failures)
        text << "syncprobe: " << one_line(s.path) << ": " << one_line(s.error) << "\n";
    if (s.tempo_asked && s.error.empty() && !s.tempo.found && !shown.failures)
        text << "syncprobe: " << one_line(s.path) << ": " << tempo_doubt_words(s.tempo) << "\n";
    if (!s.new_chart.path.empty() && !s.new_chart.written && !shown.failures)
        text << "syncprobe: " << one_line(new_chart_words(s.new_chart)) << "\n";
    for (const unit_result &u : s.units) {
        std::string name = one_line(s.path + (u.unit.label.empty() ? "" : " [" + u.unit.label + "]"));
        if (!u.measurement.measured && s.error.empty() && !shown.failures)
            text << "syncprobe: " << name << ": " << one_line(u.measurement.error) << "\n";
        if (!u.unit.music_note.empty() && !shown.notes)
            text << "syncprobe: " << name << ": " << one_line(u.unit.music_note) << "\n";
        if (!u.map.error.empty() && !shown.map_errors)
            text << "syncprobe: " << name << ": map not written: " << one_line(u.map.error) << "\n";
        if (u.decision.state == apply_state::refused && !shown.failures)
            text << "syncprobe: " << name << ": --apply refused: " << one_line(decision_note(u.decision)) << "\n";
        if (u.listen.problem != listen_problem::none && !shown.map_errors)
            text << "syncprobe: " << name << ": listening file not written: "
                 << one_line(listen_problem_text(u.listen)) << "\n";
    }
    // Titles, paths and quoted values come from files: they must not act on
    // the terminal.
    std::cerr << visible(text.str());
}

bool all_good(const song_result &s)
{
    if (!s.error.empty() || (s.tempo_asked && !s.tempo.found) ||
        (!s.new_chart.path.empty() && !s.new_chart.written))
        return false;
    for (const unit_result &u : s.units)
        if (!u.measurement.measured || !u.map.error.empty() ||
            u.decision.state == apply_state::refused || u.listen.problem != listen_problem::none)
            return false;
    return true;
}

// This program and library, down to their build: what the cache keeps is
// theirs, and so are the maps a report's folder keeps.
std::string program_build()
{
    return std::string("syncprobe ") + SYNCPROBE_VERSION + ", library " +
           std::to_string(SYNCPROBE_VERSION_MAJOR) + "." + std::to_string(SYNCPROBE_VERSION_MINOR) +
           "." + std::to_string(SYNCPROBE_VERSION_PATCH) + ", build " + build_identity();
}

// The cache for this run, or none: --no-cache, a build without one, or a
// cache that cannot be used (said once, on standard error).
std::unique_ptr<measurement_cache> open_cache(const options &opt)
{
    auto say = [](const std::string &text) {
        static std::mutex m;
        std::lock_guard<std::mutex> lock(m);
        std::cerr << "syncprobe: " << visible(one_line(text)) << "\n";
    };
    if (opt.no_cache)
        return nullptr;
    if (!cache_available()) {
        if (!opt.cache.empty())
            say("this build keeps no cache (it is built without SQLite): --cache is ignored");
        return nullptr;
    }
    std::string path = opt.cache.empty() ? default_cache_path() : opt.cache;
    if (path.empty()) {
        say("no cache: neither XDG_CACHE_HOME nor HOME is set; measuring without it");
        return nullptr;
    }
    // Measurements are kept for this program and library only: another
    // version, or another build of the same, measures afresh.
    return measurement_cache::open(path, program_build(), say);
}

} // namespace

int run(const options &opt, const std::vector<work_item> &items, bool single)
{
    // The report's folder is this run's until it is over: a second run
    // over it stops here, before measuring anything.
    file_lock report_lock;
    std::string error, warning;
    if (!hold_report_folder(opt, report_lock, error, warning)) {
        std::cerr << "syncprobe: " << visible(error) << "\n";
        return 1;
    }
    if (!warning.empty())
        std::cerr << "syncprobe: " << visible(warning) << "\n";
    probe_options base;
    base.th = opt.th;
    base.bias = opt.bias;
    base.apply = opt.apply;
    base.how = opt.how;
    base.map.width = opt.map_width;
    base.map.height = opt.map_height;
    base.map.labelled_width = opt.labelled_width;
    base.map.labelled_height = opt.labelled_height;
    base.map.keep = !opt.report.empty();
    // A map the report's folder holds already is not drawn again.
    base.map.folder = opt.report_maps;
    if (!opt.report_maps.empty())
        base.map.drawn_by = program_build();
    std::unique_ptr<measurement_cache> cache = open_cache(opt);
    base.cache = cache.get();

    std::vector<song_result> results(items.size());
    auto work = [&](size_t i) {
        probe_options o = base;
        o.map.path = items[i].map;
        // The music decoded for measuring, kept for the tempo and the
        // listening file that follow: each music decoded once.
        decoded_music decoded;
        if ((opt.find_tempo && !items[i].music) || !items[i].listen.empty())
            o.keep = &decoded;
        if (!items[i].error.empty()) {
            results[i].path = items[i].path;
            results[i].error = items[i].error;
            return;
        }
        try {
            results[i] = items[i].tempo ? probe_tempo(items[i].path, o, opt.new_chart)
                         : items[i].music
                             ? probe_music(items[i].path, opt.bpm, opt.offset, o)
                             : probe_simfile(items[i].path, o, items[i].together);
            if (opt.find_tempo && !items[i].music)
                find_chart_tempo(results[i], o);
            write_listening(results[i], opt.listen, items[i].listen, o.keep);
        } catch (const std::exception &e) {
            // Out of memory, say: this song fails, the others and the report
            // go on.
            results[i] = song_result();
            results[i].path = items[i].path;
            results[i].error = std::string("unexpected failure: ") + e.what();
        }
    };

    size_t width = table_name_width(items);
    // The offset columns in the words of the charts' formats.
    offset_columns columns = offset_columns_for(chart_formats_of(items));
    // The page's rows go to the disk as the songs finish, in the run's order;
    // only a song finished ahead of its turn holds its maps until then.
    std::unique_ptr<report_file> report;
    if (!opt.report.empty())
        report = std::make_unique<report_file>(opt.report, opt.th, opt.apply, columns, opt.report_maps);
    bool header_done = false;
    shown_by_report shown;
    if (!opt.json && isatty(STDOUT_FILENO) && isatty(STDERR_FILENO)) {
        shown.failures = true;
        shown.map_errors = single; // the table has no room for these
        shown.notes = single;
    }
    auto done = [&](size_t i) {
        if (report) {
            report->add(results[i]);
            for (unit_result &u : results[i].units)
                std::string().swap(u.map.png);
        }
        complain(results[i], shown);
        if (opt.json)
            return;
        std::ostringstream text;
        if (single) {
            print_song(text, results[i], opt.th);
        } else {
            if (!header_done)
                print_table_header(text, width, columns);
            header_done = true;
            print_table_rows(text, results[i], opt.th, width, columns);
        }
        std::cout << visible(text.str());
        std::cout.flush();
    };
    bool progress = !single && isatty(STDERR_FILENO);
    // With a cache, the bar counts the songs that came from it apart.
    std::vector<std::string> kinds;
    if (cache)
        kinds = {"unchanged", "measured"};
    auto kind_of = [&](size_t i) -> size_t { return unchanged_since_last_run(results[i]) ? 0 : 1; };
    run_in_order(items.size(), opt.jobs, work, done,
                 [&](size_t i) { return one_line(items[i].path); }, progress, kinds, kind_of);
    // What was kept is written and trimmed to the cache's bound before the
    // reports.
    cache.reset();

    summary sum = summarise(results, opt.th);
    sum.dry_run = opt.how.dry_run;
    bool report_written = true;
    if (report) {
        std::string failure; // the file and why
        report_written = report->finish(sum, failure);
        report.reset();
        if (!report_written)
            std::cerr << "syncprobe: report not written: cannot write " << one_line(failure) << "\n";
    }
    if (opt.json) {
        std::cout << to_json(results, opt.th, sum, opt.apply);
    } else {
        if (!single) {
            // Pack folders and chart names come from the file system.
            std::ostringstream text;
            print_summary(text, sum, opt.th, opt.apply);
            std::cout << visible(text.str());
        }
        if (!opt.report.empty() && report_written)
            std::cout << "report: " << one_line(opt.report) << "\n";
        if (!opt.quiet)
            print_legend(std::cout, !single, !opt.map.empty());
    }
    if (!report_written)
        return 1;
    for (const song_result &s : results)
        if (!all_good(s))
            return 1;
    return 0;
}
