/*
 * Reads the command line with CLI11 into local values, then checks what the parser cannot: the map
 * size, flag combinations and bias text. Only after that is everything copied into `out`, so `out`
 * is left untouched whenever the program is not to run. The return value is -1 to run, 0 after
 * help or version, and 2 for bad usage.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <thread>

int usage_error(const std::string &message)
{
    // The message goes to stderr, and 2 is the bad-usage exit status described in the help footer.
    std::cerr << "syncprobe: " << message << "\nRun with --help for more information.\n";
    return 2;
}

int parse_options(int argc, char **argv, options &out)
{
    thresholds th;
    std::vector<std::string> paths;
    double bpm = 0, offset = 0;
    std::string map, map_size = "600x120";
    bool json = false, apply = false, dry_run = false, force = false, no_backup = false;
    bool quiet = false;
    std::string bias;
    // hardware_concurrency may return 0, and in that case one job is used.
    unsigned cores = std::thread::hardware_concurrency();
    int jobs = cores ? static_cast<int>(cores) : 1;

    CLI::App app{
        "syncprobe measures where a song's attacks fall against a chart's beats and tells\n"
        "you the #OFFSET that puts them together.\n\n"
        "  syncprobe Songs/Pack/Song/song.sm              measure one chart\n"
        "  syncprobe Songs/Pack/Song/song.sm --map m.png  ... and draw the map\n"
        "  syncprobe Songs/Pack/                          every song of a pack, with a summary\n"
        "  syncprobe song.ogg --bpm 150 --offset -0.012   a music file at a constant BPM\n"
        "  syncprobe song.sm --apply                      write the suggested #OFFSET\n",
        "syncprobe"};
    // required() makes a call without any path a parse error, but a call with no arguments at all
    // is caught earlier with its own message.
    app.add_option("path", paths,
                   "A simfile (.sm or .ssc), a folder of songs (a pack), or a music file "
                   "(MP3, Ogg Vorbis, WAV) with --bpm")
        ->required();
    // PositiveNumber rejects 0 and negatives, so bpm stays 0 only when --bpm is absent, and
    // expand_inputs reads that as no BPM given.
    app.add_option("--bpm", bpm, "BPM of a music file without a simfile")
        ->check(CLI::PositiveNumber);
    app.add_option("--offset", offset,
                   "That music file's current offset in seconds (as #OFFSET: beat 0 is heard at "
                   "minus this)")
        ->capture_default_str();
    app.add_option("--map", map,
                   "Draw the map of the measurement to this .png or .bmp file (for a pack: into "
                   "this folder, one PNG per song)");
    app.add_option("--map-size", map_size, "Size of the map, WIDTHxHEIGHT in pixels")
        ->capture_default_str();
    app.add_flag("--json", json, "Print the results as one JSON document on standard output");
    // Jobs default to the core count, but a value given on the command line must lie in 1..1024.
    app.add_option("-j,--jobs", jobs, "Songs measured at once (default: all cores)")
        ->check(CLI::Range(1, 1024));
    app.add_flag("--apply", apply,
                 "Write the strongest choice into the simfile's #OFFSET (only that number "
                 "changes; the old file is kept as FILE.bak)");
    app.add_flag("--dry-run", dry_run, "Show what --apply would write, and write nothing");
    app.add_flag("--force", force, "With --apply: write even when the result is weak or ambiguous");
    app.add_flag("--no-backup", no_backup, "With --apply: keep no FILE.bak");
    // The threshold options write straight into `th`, and capture_default_str shows each field's
    // default in --help.
    app.add_option("--tolerance", th.tolerance_ms,
                   "Shifts up to this many ms count as in sync: reported so, never written")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--min-strength", th.min_strength,
                   "--apply refuses when the best choice is weaker than this (0..1)")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--rival", th.rival,
                   "--apply refuses when a second choice is at least this strong relative to "
                   "the first (0..1)")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--max-spread", th.max_spread_ms,
                   "--apply refuses when the song's sections disagree by more than this many ms "
                   "(90th minus 10th percentile)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--bias", bias,
                   "Where the attacks should sit: null (on the beats, the default), itg (the "
                   "beats 9 ms early: a first beat at 0.000 s gets #OFFSET:0.009), or a number "
                   "of ms after the beats. Without it, a pack's Pack.ini (SyncOffset=ITG or "
                   "NULL) decides");
    app.add_flag("-q,--quiet", quiet, "Leave out the explanation of the output");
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
        "Exit status: 0 everything measured (and, with --apply, written or in sync);\n"
        "1 some song failed to measure, a map could not be written, or --apply refused;\n"
        "2 bad usage, or the chart or folder given cannot be read.");

    // With no arguments, a short hint is printed instead of CLI11's missing-argument error.
    if (argc == 1) {
        std::cerr << "syncprobe: give it a simfile (.sm or .ssc), a folder of songs, or a music "
                     "file with --bpm,\nsuch as: syncprobe Songs/Pack/Song/song.sm\n"
                     "Run with --help for more information.\n";
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // app.exit prints the help, the version or the error; an exit code of 0 means help or
        // version was asked for.
        app.exit(e);
        return e.get_exit_code() == 0 ? 0 : 2;
    }

    unsigned w = 0, h = 0;
    char x = 0, extra = 0;
    // Exactly three conversions must succeed. "600x120" gives w=600, x='x' and h=120, while
    // "600x120px" converts a fourth item and is refused. "600*120" is refused for its separator.
    if (std::sscanf(map_size.c_str(), "%u%c%u%c", &w, &x, &h, &extra) != 3 ||
        (x != 'x' && x != 'X') || w < 1 || h < 1 || w > 10000 || h > 10000)
        return usage_error("--map-size wants WIDTHxHEIGHT, each 1 to 10000, such as 600x120");
    // --force and --no-backup each need --apply or --dry-run alongside.
    if ((force || no_backup) && !apply && !dry_run)
        return usage_error("--force and --no-backup go with --apply");
    sync_target target;
    std::string bias_error;
    // With no --bias, `target` keeps its default, which target_for later treats as not set by the
    // flag, so Pack.ini can decide.
    if (!bias.empty() && !parse_bias(bias, target, bias_error))
        return usage_error(bias_error);

    out.paths = paths;
    out.bpm = bpm;
    out.offset = offset;
    out.map = map;
    out.map_width = static_cast<int>(w);
    out.map_height = static_cast<int>(h);
    out.json = json;
    out.quiet = quiet;
    out.jobs = jobs;
    out.th = th;
    out.bias = target;
    // --dry-run alone also turns on apply, and how.dry_run then keeps it from writing.
    out.apply = apply || dry_run;
    out.how.dry_run = dry_run;
    out.how.force = force;
    out.how.backup = !no_backup;
    return -1;
}
