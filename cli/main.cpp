// syncprobe: measures where a song's attacks fall against a chart's beats
// and suggests (or writes) the #OFFSET that puts them together.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "batch.h"
#include "bias.h"
#include "probe.h"
#include "report.h"
#include "simfile.h"

namespace fs = std::filesystem;

namespace {

// Messages for the person at the terminal: the file and the reason.
void complain(const song_result &s)
{
    if (!s.error.empty())
        std::cerr << "syncprobe: " << s.path << ": " << s.error << "\n";
    for (const unit_result &u : s.units) {
        std::string name = s.path + (u.label.empty() ? "" : " [" + u.label + "]");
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

std::string lower_ext(const std::string &path)
{
    std::string e = fs::path(path).extension().string();
    for (char &c : e)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// Where the map of a song goes in pack mode: inside the --map folder, named
// after the simfile's path below the pack.
std::string pack_map_name(const std::string &dir, const std::string &root, const std::string &path)
{
    std::string rel = fs::path(path).lexically_relative(root).replace_extension("").string();
    if (rel.empty() || rel.rfind("..", 0) == 0)
        rel = fs::path(path).stem().string();
    for (char &c : rel)
        if (c == '/' || c == '\\')
            c = '_';
    return (fs::path(dir) / (rel + ".png")).string();
}

int usage_error(const std::string &message)
{
    std::cerr << "syncprobe: " << message << "\nRun with --help for more information.\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    thresholds th;
    std::vector<std::string> paths;
    double bpm = 0, offset = 0;
    std::string map, map_size = "600x120";
    bool json = false, apply = false, dry_run = false, force = false, no_backup = false;
    bool quiet = false;
    std::string bias;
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
    app.add_option("path", paths,
                   "A simfile (.sm or .ssc), a folder of songs (a pack), or a music file "
                   "(MP3, Ogg Vorbis, WAV) with --bpm")
        ->required();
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
    app.add_option("-j,--jobs", jobs, "Songs measured at once (default: all cores)")
        ->check(CLI::Range(1, 1024));
    app.add_flag("--apply", apply,
                 "Write the strongest choice into the simfile's #OFFSET (only that number "
                 "changes; the old file is kept as FILE.bak)");
    app.add_flag("--dry-run", dry_run, "Show what --apply would write, and write nothing");
    app.add_flag("--force", force, "With --apply: write even when the result is weak or ambiguous");
    app.add_flag("--no-backup", no_backup, "With --apply: keep no FILE.bak");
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
                   "Where the attacks should sit: null (on the beats, the default), itg (beats "
                   "9 ms early: a first beat at 0.000 s gets #OFFSET:0.009), or a number of ms "
                   "after the beats. Without it a pack's Pack.ini SyncOffset=ITG|NULL decides");
    app.add_flag("-q,--quiet", quiet, "Leave out the explanation of the output");
    app.set_version_flag("--version", std::string("syncprobe ") + SYNCPROBE_VERSION);
    app.footer(
        "Shift: how many ms after the place the target wants them (null: the chart's beats;\n"
        "ITG: 9 ms after them) the music's attacks sit (negative: before). The suggested\n"
        "#OFFSET moves them there.\n\n"
        "MP3: measured as the game plays the file (the encoder's delay included); the output\n"
        "says where a gapless player would put the attacks instead.\n\n"
        "When the song's sections disagree, syncprobe measures it stretch by stretch and says\n"
        "whether the attacks drift (and which BPM would fix it, checked by measuring again:\n"
        "only suggested, never written), jump at one place, or scatter.\n\n"
        "Attack lead: the measurement reads sharp attacks early, by about 2 ms at 44.1 and\n"
        "48 kHz (8 ms at 8 kHz), but not by the same amount for every drum sound (from 3 ms\n"
        "late to 4 ms early: bench/attack_lead_harness), so it is not corrected.\n\n"
        "Exit status: 0 everything measured (and, with --apply, written or in sync);\n"
        "1 some song failed to measure, a map could not be written, or --apply refused;\n"
        "2 bad usage, or the chart or folder given cannot be read.");

    if (argc == 1) {
        std::cerr << "syncprobe: give it a simfile (.sm or .ssc), a folder of songs, or a music "
                     "file with --bpm,\nsuch as: syncprobe Songs/Pack/Song/song.sm\n"
                     "Run with --help for more information.\n";
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return e.get_exit_code() == 0 ? 0 : 2;
    }

    map_request maps;
    {
        unsigned w = 0, h = 0;
        char x = 0, extra = 0;
        if (std::sscanf(map_size.c_str(), "%u%c%u%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') ||
            w < 1 || h < 1 || w > 10000 || h > 10000)
            return usage_error("--map-size wants WIDTHxHEIGHT, each 1 to 10000, such as 600x120");
        maps.width = static_cast<int>(w);
        maps.height = static_cast<int>(h);
    }
    if ((force || no_backup) && !apply && !dry_run)
        return usage_error("--force and --no-backup go with --apply");

    probe_options opt;
    if (!bias.empty()) {
        std::string error;
        if (!parse_bias(bias, opt.bias, error))
            return usage_error(error);
    }
    opt.th = th;
    opt.apply = apply || dry_run;
    opt.how.dry_run = dry_run;
    opt.how.force = force;
    opt.how.backup = !no_backup;

    // What was given: simfiles, folders of songs, or music files.
    struct input {
        std::string path;
        bool music = false;
        std::string map;
    };
    std::vector<input> inputs;
    bool any_folder = false;
    for (const std::string &p : paths) {
        std::error_code ec;
        fs::file_status st = fs::status(p, ec);
        if (!fs::exists(st))
            return usage_error(p + ": no such file or folder");
        if (fs::is_directory(st)) {
            any_folder = true;
            std::vector<std::string> found;
            std::string error;
            if (!find_simfiles(p, found, error))
                return usage_error(p + ": cannot read the folder: " + error);
            if (found.empty())
                return usage_error(p + ": no .sm or .ssc file below this folder");
            for (const std::string &f : found)
                inputs.push_back({f, false, map.empty() ? "" : pack_map_name(map, p, f)});
        } else if (is_simfile_name(p)) {
            if (bpm > 0)
                return usage_error(p + ": --bpm is for music files; a simfile has its own #BPMS");
            inputs.push_back({p, false, ""});
        } else {
            if (!(bpm > 0))
                return usage_error(p + " is not a simfile (.sm, .ssc) or a folder; to measure a "
                                       "music file on its own, give its --bpm");
            if (opt.apply)
                return usage_error(p + ": --apply writes simfiles; a music file has no #OFFSET");
            inputs.push_back({p, true, ""});
        }
    }
    bool single = inputs.size() == 1 && !any_folder;
    if (!map.empty()) {
        if (single) {
            std::string ext = lower_ext(map);
            if (ext != ".png" && ext != ".bmp")
                return usage_error("--map " + map + ": the map is written as .png or .bmp");
            inputs[0].map = map;
        } else {
            std::error_code ec;
            fs::create_directories(map, ec);
            if (!fs::is_directory(map))
                return usage_error("--map " + map + ": with several songs, --map names a folder (" +
                                   (ec ? ec.message() : "not a folder") + ")");
            for (input &in : inputs)
                if (in.map.empty())
                    in.map = (fs::path(map) / (fs::path(in.path).stem().string() + ".png")).string();
        }
    }
    if (single && !inputs[0].music) {
        // The one chart given must at least be readable.
        std::ifstream probe_read(inputs[0].path, std::ios::binary);
        if (!probe_read)
            return usage_error(inputs[0].path + ": cannot open the file");
    }

    std::mutex wav_lock;
    std::vector<song_result> results(inputs.size());
    auto work = [&](size_t i) {
        probe_options o = opt;
        o.map.width = maps.width;
        o.map.height = maps.height;
        o.map.path = inputs[i].map;
        results[i] = inputs[i].music ? probe_music(inputs[i].path, bpm, offset, o, wav_lock)
                                     : probe_simfile(inputs[i].path, o, wav_lock);
    };

    size_t width = 4;
    for (const input &in : inputs)
        width = std::max(width, in.path.size());
    width = std::min<size_t>(width, 60);
    bool header_done = false;
    bool with_map = !map.empty();
    auto done = [&](size_t i) {
        complain(results[i]);
        if (json)
            return;
        if (single) {
            print_song(std::cout, results[i], th);
        } else {
            if (!header_done)
                print_table_header(std::cout, width);
            header_done = true;
            print_table_rows(std::cout, results[i], th, width);
        }
        std::cout.flush();
    };
    bool progress = !single && isatty(STDERR_FILENO);
    run_in_order(inputs.size(), jobs, work, done,
                 [&](size_t i) { return inputs[i].path; }, progress);

    summary sum = summarise(results, th);
    if (json) {
        std::cout << to_json(results, th, sum, opt.apply);
    } else {
        if (!single)
            print_summary(std::cout, sum, th, opt.apply);
        if (!quiet)
            print_legend(std::cout, !single, with_map);
    }
    for (const song_result &s : results)
        if (!all_good(s))
            return 1;
    return 0;
}
