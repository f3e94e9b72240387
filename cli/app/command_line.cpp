/*
 * Turns the command line into the run's options. parse_options registers every option with a CLI11
 * parser that writes into local strings, flags and a `thresholds` value, parses, then checks each
 * value by hand (numbers through read_number, ranges, and which flags need which), and only after
 * every check passes copies them into `out`. Each complaint goes through usage_error and gives
 * exit status 2. Help and version give CLI11's own status, and -1 means the program is to run.
 * Paths typed by the user pass through native, so that on Windows they match the backslashes the
 * program joins.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "cache/cache.h"
#include "listen/ticks.h"
#include "text/number.h"
#include "text/text.h"

// The message can quote what was typed (a --new-chart path, a bias), so it is printed through
// visible. The 2 is the "bad usage" status the help's footer promises.
int usage_error(const std::string &message)
{
    std::cerr << "syncprobe: " << visible(message) << "\nRun with --help for more information.\n";
    return 2;
}

namespace {

// A number option is read as the program reads every number (CLI11 alone
// would also take hexadecimal, "nan" and "inf"); the range checks come after.
const CLI::Validator plain_number(
    [](std::string &text) -> std::string {
        // The value read into v is thrown away: the check only decides whether the text passes.
        // CLI11 then converts the same text into the option's variable. An empty string tells
        // CLI11 the text passed; any other string is the complaint it shows.
        double v = 0;
        return read_number(text, v) ? "" : "\"" + text + "\" is not a plain number";
    },
    "");

// A path as the system writes it: on Windows with backslashes only, so that a
// path typed with slashes does not come out mixed with the ones the program
// joins ("Pack/Song\\song.ogg").
std::string native(std::string path)
{
#ifdef _WIN32
    // Only on Windows: "Songs/Pack/x.sm" becomes "Songs\\Pack\\x.sm". Elsewhere the path is
    // returned as given.
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

#ifdef _WIN32
// Appended to the --apply help text, so each platform's help names the file properties it keeps
// there.
const char KEEPS[] =
    "The file keeps its attributes and its permissions (the system replaces it in one step); a "
    "simfile that is read-only, hard-linked or open in another program is not written";
#else
const char KEEPS[] =
    "The file keeps its mode, owner, group and extended attributes (ACLs); a simfile that is "
    "read-only, hard-linked, or whose owner or attributes cannot be kept is not written";
#endif

} // namespace

// Nothing is written into `out` until every check has passed, so a caller that gets a status other
// than -1 finds `out` as it was.
int parse_options(int argc, char **argv, options &out)
{
    // Its defaults come from the struct itself; capture_default_str below shows them in the help.
    thresholds th;
    std::vector<std::string> paths;
    // Read here rather than by the parser, so that a wrong value gets a plain
    // sentence and not the parser's range of doubles.
    std::string bpm_text, offset_text;
    // map_size defaults to "600x120" and is parsed below even when --map-size is absent, so
    // map_width and map_height are always set.
    std::string map, map_size = "600x120", report;
    bool json = false, apply = false, dry_run = false, force = false, no_backup = false;
    bool quiet = false, split_offsets = false;
    std::string bias;
    std::string listen, listen_from, listen_for, listen_format = "wav";
    bool listen_as_is = false;
    std::string cache;
    bool no_cache = false;
    std::string new_chart;
    bool find_tempo = false;
    // hardware_concurrency returns 0 when the count is unknown; the job count then falls back to
    // 1.
    unsigned cores = std::thread::hardware_concurrency();
    int jobs = cores ? static_cast<int>(cores) : 1;

    // The whole description goes through native, so on Windows the example paths show backslashes.
    CLI::App app{
        native("syncprobe measures where a song's attacks fall against a chart's beats and tells\n"
               "you the #OFFSET that puts them together.\n\n"
               "  syncprobe Songs/Pack/Song/song.sm              measure one chart\n"
               "  syncprobe Songs/Pack/Song/song.sm --map m.png  ... and draw the map\n"
               "  syncprobe Songs/Pack/                          every song of a pack, with a summary\n"
               "  syncprobe Songs/Pack/ --report pack.html       ... and a page to look at in a browser\n"
               "  syncprobe song.ogg --bpm 150 --offset -0.012   a music file at a constant BPM\n"
               "  syncprobe song.ogg                             its tempo and first beat, from the audio\n"
               "  syncprobe song.ogg --new-chart Song/song.sm    ... and a new simfile with them\n"
               "  syncprobe song.sm --apply                      write the suggested #OFFSET\n"),
        "syncprobe"};
    // One way everywhere: --flag. Windows-style /flag would take a path
    // such as /Songs/Pack for an option.
    app.allow_windows_style_options(false);
    // Because a run with no arguments at all is answered before parsing, CLI11's "path is
    // required" message appears only when other options are given without a path.
    app.add_option("path", paths,
                   "A simfile (.sm or .ssc), a folder of songs (a pack), or a music file "
                   "(MP3, Ogg Vorbis, WAV): with --bpm, measured at it; without, its tempo and "
                   "first beat are found")
        ->required();
    app.add_option("--bpm", bpm_text, "BPM of a music file without a simfile");
    app.add_option("--offset", offset_text,
                   "That music file's current offset in seconds (as #OFFSET: beat 0 is heard at "
                   "minus this; default 0)");
    app.add_option("--map", map,
                   "Draw the map of the measurement to this .png file (with axes, labels and a "
                   "legend) or .bmp file (the library's raster alone); for a pack: into this "
                   "folder, one PNG per song");
    app.add_option("--report", report,
                   "Write one self-contained HTML page (FILE.html) with the summary and every "
                   "chart's result and map (opens in any browser, needs no network); or, to a "
                   "folder (DIR/, an existing folder, or a new name without .html), the page as "
                   "DIR/index.html with the maps as PNG files in DIR/maps/, which opens quickly "
                   "for thousands of songs");
    app.add_option("--map-size", map_size,
                   "Size of the map's raster, WIDTHxHEIGHT in pixels (default 1200x300 in a .png "
                   "map and the report page, 600x120 in a .bmp map)");
    app.add_flag("--json", json, "Print the results as one JSON document on standard output");
    // A value typed outside 1..1024 is refused by CLI11 itself, with its own message.
    app.add_option("-j,--jobs", jobs, "Songs measured at once (default: all cores)")
        ->check(CLI::Range(1, 1024));
    app.add_flag("--apply", apply,
                 std::string("Write the strongest choice into the simfile's #OFFSET (only that "
                             "number changes; the old file is kept as FILE.bak). ") + KEEPS);
    app.add_flag("--dry-run", dry_run, "Show what --apply would write, and write nothing");
    app.add_flag("--force", force,
                 "With --apply: write even when the result is weak or ambiguous, or the "
                 "simfile is read-only");
    app.add_flag("--no-backup", no_backup, "With --apply: keep no FILE.bak");
    app.add_flag("--split-offsets", split_offsets,
                 "With --apply on an .ssc: when charts that read the song's #OFFSET want "
                 "different values, give each its own #OFFSET instead of refusing");
    // The four threshold options are checked as plain numbers here and against their ranges in
    // words after parsing.
    app.add_option("--tolerance", th.tolerance_ms,
                   "Shifts up to this many ms count as in sync: reported so, never written")
        ->capture_default_str()
        ->check(plain_number);
    app.add_option("--min-strength", th.min_strength,
                   "--apply refuses when the best choice is weaker than this (0..1)")
        ->capture_default_str()
        ->check(plain_number);
    app.add_option("--rival", th.rival,
                   "--apply refuses when a second choice is at least this strong relative to "
                   "the first (0..1)")
        ->capture_default_str()
        ->check(plain_number);
    app.add_option("--max-spread", th.max_spread_ms,
                   "--apply refuses when the song's sections disagree by more than this many ms "
                   "(90th minus 10th percentile)")
        ->capture_default_str()
        ->check(plain_number);
    app.add_option("--bias", bias,
                   "Where the attacks should sit: null (on the beats, the default), itg (the "
                   "beats 9 ms early: a first beat at 0.000 s gets #OFFSET:0.009), or a number "
                   "of ms after the beats. Without it, a pack's Pack.ini (SyncOffset=ITG or "
                   "NULL) decides");
    app.add_option("--listen", listen,
                   "Write the music with a short tick on every beat of the chart (louder on "
                   "each measure's first), at the suggested #OFFSET: a .wav, .ogg or .flac "
                   "file (Windows: .wav only); for a pack, a folder with one file per "
                   "timing. The music is the one measured (an MP3 as the game plays it)");
    app.add_flag("--listen-as-is", listen_as_is,
                 "With --listen: the ticks where the chart has the beats now");
    app.add_option("--listen-from", listen_from,
                   "With --listen: start there (1:05, 65 or 65s; default: the start)");
    app.add_option("--listen-for", listen_for,
                   "With --listen: this long (20s, 0:20; default: to the end)");
    app.add_option("--listen-format", listen_format,
                   "With --listen DIR (several songs): wav, ogg or flac")
        ->capture_default_str();
    // The help text is chosen when the program runs: a build without SQLite says that no cache is
    // kept.
    app.add_option("--cache", cache,
                   cache_available()
                       ? "Keep the measurements in this file (default: "
#ifdef _WIN32
                         "%LOCALAPPDATA%\\syncprobe\\measurements.sqlite"
#else
                         "$XDG_CACHE_HOME/syncprobe/measurements.sqlite, or under ~/.cache"
#endif
                         "), so that a song whose music and timing did not change is not "
                         "measured again; judging, --bias and --apply always run afresh"
                       : "This build keeps no cache (it is built without SQLite): every song "
                         "is measured on every run");
    app.add_flag("--no-cache", no_cache,
                 "Measure every song afresh and keep nothing in the cache");
    app.add_option("--new-chart", new_chart,
                   "With a music file: write a new simfile (.sm or .ssc) holding its #MUSIC, "
                   "#TITLE and #ARTIST (from its tags), and the #OFFSET and #BPMS found from the "
                   "audio, no notes; never over an existing file");
    app.add_flag("--find-tempo", find_tempo,
                 "With simfiles: find the music's tempo from the audio as well and compare it "
                 "with the chart's #BPMS (only suggested: --apply never writes #BPMS)");
    app.add_flag("-q,--quiet", quiet, "Leave out the explanation of the output");
    // --version, like --help, ends parsing with a CLI11 exception whose exit code is 0; the catch
    // below returns that 0.
    app.set_version_flag("--version", std::string("syncprobe ") + SYNCPROBE_VERSION);
    app.footer(
        "Shift: how many ms after the place the target wants them (null: the chart's beats;\n"
        "ITG: 9 ms after them) the music's attacks sit (negative: before). The suggested\n"
        "#OFFSET moves them there.\n\n"
        "MP3: measured as the game plays the file, the encoder's delay included; the output\n"
        "says which timeline, the delays the file's tag records, and where a gapless player\n"
        "(which starts the same file 25-50 ms later) would put the attacks instead.\n\n"
        "When the song's sections disagree, syncprobe measures it stretch by stretch and\n"
        "says whether the attacks drift (with the BPM that fixes it, checked by measuring\n"
        "again: only suggested, never written), jump at one place, or scatter.\n\n"
        "Attack lead: the measurement reads sharp attacks early, by about 2 ms at 44.1 and\n"
        "48 kHz and up to 8 ms at 8 kHz (median over 22 drum sounds, against each hit's first\n"
        "sample at -20 dB of its peak), but not by the same amount for every sound (at\n"
        "44.1 kHz from 2.8 ms late to 2.4 ms early), so the suggestion is not corrected.\n\n"
        "Checking by ear: --listen x.ogg writes the song with a tick on every beat, where\n"
        "the suggested #OFFSET puts them (--listen-as-is: where the chart has them now),\n"
        "on the samples that were measured. The ticks should land on the kicks and snares.\n"
        "WAV is written everywhere; Ogg Vorbis and FLAC where syncprobe was built with\n"
        "libvorbisenc and libFLAC (not the Windows build, which writes WAV only).\n\n"
        "Tempo: a music file without --bpm gets its tempo (40 to 300 BPM, three decimals,\n"
        "with its precision) and first beat from the audio, each candidate fitted by\n"
        "measuring it stretch by stretch. Of the tempos that fit, the one whose beats carry\n"
        "the strongest kicks and snares; twice it when the beats in between carry half as\n"
        "much; within 70-220 BPM when x2 or /2 is. The related tempos (x2, /2, x3/2, x2/3)\n"
        "are listed: choose the one you hear. No steady tempo is said, never guessed.\n\n"
        "Exit status: 0 everything measured (and, with --apply, written or in sync);\n"
        "1 some song failed to measure, a map or listening file could not be written, or\n"
        "--apply refused;\n"
        "2 bad usage: a path given that does not exist, or a folder given that cannot be\n"
        "read (a chart given that cannot be read is a song that failed).");

    // A bare "syncprobe" gets this sentence with an example path instead of CLI11's complaint
    // about the missing path.
    if (argc == 1) {
        std::cerr << "syncprobe: give it a simfile (.sm or .ssc), a folder of songs, or a music "
                     "file with --bpm,\nsuch as: syncprobe "
                  << native("Songs/Pack/Song/song.sm") << "\nRun with --help for more information.\n";
        return 2;
    }
    // CLI11 reports help, version and parse errors by throwing.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // app.exit prints the help, the version or the error. Every nonzero CLI11 code is turned
        // into 2, so all bad usage shares one status.
        app.exit(e);
        return e.get_exit_code() == 0 ? 0 : 2;
    }

    double bpm = 0, offset = 0;
    // Written as !(bpm > 0) so that 0 and every negative value fail the same test.
    if (app.count("--bpm") && (!read_number(bpm_text, bpm) || !(bpm > 0)))
        return usage_error("--bpm must be a positive number");
    // The absolute value is tested, so an offset beyond the bound is refused in either direction.
    if (app.count("--offset") &&
        (!read_number(offset_text, offset) || std::fabs(offset) > MAX_OFFSET_SECONDS))
        return usage_error("--offset must be a number of seconds, at most a day (86400) "
                           "either way");

    // The ranges in words: a range of doubles in digits says nothing.
    if (th.tolerance_ms < 0)
        return usage_error("--tolerance must be a number of ms, 0 or more");
    // Both ms thresholds may be 0; only negative values are refused.
    if (th.max_spread_ms < 0)
        return usage_error("--max-spread must be a number of ms, 0 or more");
    // The bounds 0 and 1 are themselves allowed for both strength thresholds.
    if (th.min_strength < 0 || th.min_strength > 1)
        return usage_error("--min-strength must be a number from 0 to 1");
    if (th.rival < 0 || th.rival > 1)
        return usage_error("--rival must be a number from 0 to 1");

    // WIDTHxHEIGHT: two whole numbers read as every number is.
    size_t cross = map_size.find_first_of("xX");
    // For "600x120", cross is 3, w reads "600" and h reads "120"; "1200X300" works as well.
    // "600x120.5" fails the floor test. The 1..10000 bounds keep the later casts to int within
    // range.
    double w = 0, h = 0;
    if (cross == std::string::npos || !read_number(map_size.substr(0, cross), w) ||
        !read_number(map_size.substr(cross + 1), h) || w != std::floor(w) || h != std::floor(h) ||
        w < 1 || h < 1 || w > 10000 || h > 10000)
        return usage_error("--map-size wants WIDTHxHEIGHT, each 1 to 10000, such as 600x120");
    // An explicit cache file and --no-cache contradict each other, so they are refused together.
    if (!cache.empty() && no_cache)
        return usage_error("--cache and --no-cache cannot be given together");
    // --dry-run also counts as --apply here, so "--dry-run --force" passes this check.
    if ((force || no_backup || split_offsets) && !apply && !dry_run)
        return usage_error("--force, --no-backup and --split-offsets go with --apply");
    // These options are tested through app.count rather than by emptiness, because listen_format
    // already holds "wav" before parsing.
    listen_request listening;
    listening.path = native(listen);
    listening.as_is = listen_as_is;
    if (listen.empty() && (listen_as_is || app.count("--listen-from") ||
                           app.count("--listen-for") || app.count("--listen-format")))
        return usage_error("--listen-as-is, --listen-from, --listen-for and --listen-format go "
                           "with --listen");
    // read_clock both checks the text and stores the start time.
    if (app.count("--listen-from") && !read_clock(listen_from, listening.from_s))
        return usage_error("--listen-from wants a time such as 1:05, 65 or 65s");
    // A length of 0 is refused, so a requested stretch always has some length.
    if (app.count("--listen-for") &&
        (!read_clock(listen_for, listening.for_s) || !(listening.for_s > 0)))
        return usage_error("--listen-for wants a length above 0, such as 20s, 20 or 0:20");
    // The format is checked as if it were a file's extension: "ogg" is checked as "listen.ogg".
    // The check runs even without --listen, so the default "wav" must pass it.
    if (!listen_format_of("listen." + listen_format, listening.format))
        return usage_error("--listen-format is wav, ogg or flac");
    // The extension is compared as lower_extension returns it, so the test holds whatever the case
    // of the name typed.
    if (!new_chart.empty()) {
        std::string ext = lower_extension(new_chart);
        if (ext != ".sm" && ext != ".ssc")
            return usage_error("--new-chart " + new_chart + ": the new chart is written as .sm or .ssc");
        // --bpm and --offset are refused here, since the tempo and first beat are meant to come
        // from the audio.
        if (app.count("--bpm") || app.count("--offset"))
            return usage_error("--new-chart finds the tempo and first beat from the music: leave out "
                               "--bpm and --offset");
        // --apply and --dry-run only make sense for simfiles that already exist.
        if (apply || dry_run)
            return usage_error("--new-chart writes a new simfile; --apply and --dry-run are for "
                               "simfiles that exist");
    }
    // Without --bias, target stays as sync_target constructs it.
    sync_target target;
    std::string bias_error;
    // parse_bias fills bias_error with the sentence to show when the text is not accepted.
    if (!bias.empty() && !parse_bias(bias, target, bias_error))
        return usage_error(bias_error);

    // Cleared first, so paths already held in `out` do not stay alongside the new ones.
    out.paths.clear();
    for (const std::string &p : paths)
        out.paths.push_back(native(p));
    out.bpm = bpm;
    out.offset = offset;
    // Recorded apart from the value, so an offset given as 0 can be told from no offset.
    out.offset_given = app.count("--offset") > 0;
    out.map = native(map);
    out.report = native(report);
    out.map_width = static_cast<int>(w);
    out.map_height = static_cast<int>(h);
    // The labelled map's size changes only when --map-size is given; otherwise it keeps the value
    // options already holds.
    if (app.count("--map-size") > 0) {
        out.labelled_width = out.map_width;
        out.labelled_height = out.map_height;
    }
    out.json = json;
    out.quiet = quiet;
    out.jobs = jobs;
    out.th = th;
    out.bias = target;
    // --dry-run alone turns on the apply path as well; how.dry_run then keeps it from writing
    // anything.
    out.apply = apply || dry_run;
    out.how.dry_run = dry_run;
    out.how.force = force;
    // The backup is kept unless --no-backup is given.
    out.how.backup = !no_backup;
    out.how.split_offsets = split_offsets;
    out.listen = listening;
    out.cache = native(cache);
    out.no_cache = no_cache;
    out.new_chart = native(new_chart);
    out.find_tempo = find_tempo;
    // Set to true on every run that gets this far.
    out.music_tempo = true;
    // -1 tells the caller to go on and run; 0 and 2 above are exit statuses.
    return -1;
}
