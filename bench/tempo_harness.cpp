// How well the program finds a song's tempo: runs `syncprobe SONG --json`
// (no --bpm) on every song that bench/tempo_songs.cpp made, reads the
// "tempo" record of its answer, and compares it with the truth written
// beside the song:
//   - the octave chosen: the answer's BPM against the true one (x1, x2, /2,
//     x3/2, x2/3, x3, /3, x4, /4 within 4 %, or "other"), and where the
//     true tempo is when it was not chosen: among the alternatives or absent;
//   - the BPM error, in the octave chosen;
//   - the first beat's error, modulo the beat: to the nearest true beat (or
//     the nearest point of the true grid subdivided as the octave chosen
//     subdivides it: halves for x2, thirds for x3/2);
//   - every beat of the suggested map (first beat and #BPMS) against the
//     true beats, the same way: the median, 95th percentile and largest
//     error, and the share within 5 ms; for tempo steps, the number of
//     stretches and where each true change was found;
//   - the cost: CPU time of the program without --bpm (decode, find the
//     tempo, measure on it) less the CPU time with --bpm at the true tempo
//     (decode, measure), against the CPU time of decoding the same file with
//     the library, all in this process's children or itself, medians of
//     --runs rounds.
//
//   tempo_harness --songs DIR --program SYNCPROBE [--runs N] [--only TEXT]
//                 [--errors DIR]
//   tempo_harness --songs DIR --program SYNCPROBE --check-truth [--only TEXT]
//
// --only measures the songs whose names hold TEXT; --errors writes every
// beat of each song's map with its error (ms, positive: the map's beat comes
// after the music's) to DIR/SONG.beats.tsv. --check-truth checks the songs
// instead, with the program's measuring alone (no tempo finder needed): each
// song in a simfile of its true #OFFSET and #BPMS, where its attacks should
// sit on the beats within the attack lead (a couple of milliseconds).
// Exits 2, saying so, when the program's answer has no "tempo" record: that
// build does not find tempos, and there is nothing to measure.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <syncprobe.h>

#include "child_process.h"

namespace {

using json = nlohmann::json;

struct tempo_step {
    double beat, bpm;
};

// A tempo map as a song's answer or its truth gives it: the time of beat 0
// and the tempo from each beat on.
struct beat_map {
    double first = 0;
    std::vector<tempo_step> steps;

    double time_of(double b) const
    {
        if (b <= 0)
            return first + b * 60 / steps[0].bpm;
        double t = first;
        for (size_t i = 0; i < steps.size(); ++i) {
            double to = i + 1 < steps.size() ? steps[i + 1].beat : INFINITY;
            if (b <= steps[i].beat)
                break;
            t += (std::min(b, to) - steps[i].beat) * 60 / steps[i].bpm;
        }
        return t;
    }
};

struct truth {
    std::string name, audio, format, groove, feel, bpms_text;
    int rate = 0;
    beat_map map;
    std::vector<double> beats; // every beat's time, s

    // The true beat position (fractional) of time t, and its inverse; both
    // run on past the ends at the end's tempo.
    double beat_at(double t) const
    {
        size_t n = beats.size();
        size_t i = std::upper_bound(beats.begin(), beats.end(), t) - beats.begin();
        size_t lo = i == 0 ? 0 : i >= n ? n - 2 : i - 1;
        return lo + (t - beats[lo]) / (beats[lo + 1] - beats[lo]);
    }
    double time_at(double b) const
    {
        long n = static_cast<long>(beats.size());
        long lo = std::max(0L, std::min(n - 2, static_cast<long>(std::floor(b))));
        return beats[lo] + (b - lo) * (beats[lo + 1] - beats[lo]);
    }
    // Signed error (s) of t against the true grid subdivided into `parts`.
    double grid_error(double t, int parts) const
    {
        double n = std::round(beat_at(t) * parts);
        return t - time_at(n / parts);
    }
};

struct relation {
    const char *name;
    int num, den; // found = true * num / den
};
const relation RELATIONS[] = {{"x1", 1, 1}, {"x2", 2, 1}, {"/2", 1, 2}, {"x3/2", 3, 2},
                              {"x2/3", 2, 3}, {"x3", 3, 1}, {"/3", 1, 3}, {"x4", 4, 1},
                              {"/4", 1, 4}};
const double OCTAVE_TOLERANCE = 0.04; // as tempo estimators are judged ("Accuracy1")

// The relation of `found` to the nearest of the true tempos, or null.
const relation *relation_of(double found, const std::vector<tempo_step> &true_steps,
                            double *true_bpm)
{
    const relation *best = nullptr;
    double best_distance = INFINITY;
    for (const tempo_step &s : true_steps)
        for (const relation &r : RELATIONS) {
            double d = std::fabs(std::log(found / (s.bpm * r.num / r.den)));
            if (d < best_distance) {
                best_distance = d;
                best = &r;
                *true_bpm = s.bpm;
            }
        }
    return best_distance <= std::log(1 + OCTAVE_TOLERANCE) ? best : nullptr;
}

bool read_json(const std::string &path, json &out, std::string &why)
{
    std::ifstream in(path);
    if (!in) {
        why = "cannot be opened";
        return false;
    }
    try {
        in >> out;
    } catch (const json::exception &e) {
        why = e.what();
        return false;
    }
    return true;
}

bool read_truth(const std::string &dir, const std::string &file, truth &t, std::string &why)
{
    json j;
    if (!read_json(dir + "/" + file, j, why))
        return false;
    try {
        t.name = j.at("song").get<std::string>();
        t.audio = dir + "/" + t.name;
        t.format = j.at("format").get<std::string>();
        t.groove = j.at("groove").get<std::string>();
        t.feel = j.at("feel").get<std::string>();
        t.bpms_text = j.at("bpms").get<std::string>();
        t.rate = j.at("rate").get<int>();
        t.map.first = j.at("first_beat_s").get<double>();
        for (const json &s : j.at("tempo"))
            t.map.steps.push_back({s.at("beat").get<double>(), s.at("bpm").get<double>()});
        t.beats = j.at("beats").get<std::vector<double>>();
    } catch (const json::exception &e) {
        why = e.what();
        return false;
    }
    if (t.beats.size() < 2 || t.map.steps.empty()) {
        why = "no beats or no tempo";
        return false;
    }
    return true;
}

// The answer's #BPMS, however the program spells it: "0.000=140.000,..."
// (one text or a list of them), [[beat, bpm], ...] or [{"beat", "bpm"}, ...].
bool read_bpms(const json &v, std::vector<tempo_step> &steps)
{
    auto from_text = [&](const std::string &text) {
        std::stringstream in(text);
        std::string part;
        while (std::getline(in, part, ',')) {
            size_t eq = part.find('=');
            if (eq == std::string::npos)
                return false;
            char *end = nullptr;
            double beat = std::strtod(part.c_str(), &end);
            double bpm = std::strtod(part.c_str() + eq + 1, nullptr);
            if (end != part.c_str() + eq)
                return false;
            steps.push_back({beat, bpm});
        }
        return true;
    };
    if (v.is_string())
        return from_text(v.get<std::string>());
    if (!v.is_array())
        return false;
    for (const json &s : v) {
        if (s.is_string()) {
            if (!from_text(s.get<std::string>()))
                return false;
        } else if (s.is_array() && s.size() == 2 && s[0].is_number() && s[1].is_number()) {
            steps.push_back({s[0].get<double>(), s[1].get<double>()});
        } else if (s.is_object() && s.contains("beat") && s.contains("bpm")) {
            steps.push_back({s["beat"].get<double>(), s["bpm"].get<double>()});
        } else {
            return false;
        }
    }
    return true;
}

// The "tempo" record of the answer: the song's, its first timing's, or the
// document's own.
const json *tempo_record(const json &answer)
{
    auto tempo_of = [](const json &j) -> const json * {
        if (j.is_object() && j.contains("tempo") && j["tempo"].is_object())
            return &j["tempo"];
        return nullptr;
    };
    if (answer.contains("songs") && answer["songs"].is_array() && !answer["songs"].empty()) {
        const json &song = answer["songs"][0];
        if (const json *t = tempo_of(song))
            return t;
        if (song.contains("timings") && song["timings"].is_array())
            for (const json &timing : song["timings"])
                if (const json *t = tempo_of(timing))
                    return t;
    }
    return tempo_of(answer);
}

double number_or_nan(const json &j, const char *key)
{
    return j.contains(key) && j[key].is_number() ? j[key].get<double>() : NAN;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(std::min<double>(v.size() - 1, std::ceil(p * v.size()) - 1))];
}

double cpu_ms()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::string first_line(const std::string &text)
{
    std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "(nothing on standard error)" : line;
}

struct song_result {
    std::string name;
    bool answered = false;
    std::string why_not;      // no tempo for this song: the program's words
    double bpm = NAN, precision = NAN;
    const relation *octave = nullptr;
    double bpm_error = NAN;   // in the octave chosen
    std::string truth_place;  // first / alternative N / absent
    double first_error_ms = NAN;
    double median_ms = NAN, p95_ms = NAN, max_ms = NAN, within_5ms = NAN;
    size_t stretches = 0, true_stretches = 0;
    std::string changes;      // where the true changes were found
    bool steady = true;
    std::string reason;
    std::string first_beat_doubt; // why the program says beat 0 may be half a beat off
    std::string pick_doubt;       // why it says the tempo may be x2/3 or x3/2 of the song's
    double find_ms = NAN, measure_ms = NAN, decode_ms = NAN;
    bool wrong = false;
    std::vector<std::string> notes; // what in the answer does not hold together
};

std::string format_signed(double v, const char *fmt)
{
    if (std::isnan(v))
        return "-";
    char s[64];
    std::snprintf(s, sizeof s, fmt, v);
    return s;
}

struct options {
    std::string songs, program, only;
    std::string errors; // a folder for every beat's error, one file a song
    bool check_truth = false;
    int runs = 1;
};

// Runs the program `runs` times; the last run's output, the median CPU time.
child_run run_program(const std::vector<std::string> &argv, int runs)
{
    std::vector<double> cpu;
    child_run run;
    for (int i = 0; i < runs; ++i) {
        run = run_child(argv);
        cpu.push_back(run.cpu_ms);
        if (!run.started)
            break;
    }
    run.cpu_ms = median(cpu);
    return run;
}

double decode_cpu_ms(const std::string &path, int runs)
{
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        double t0 = cpu_ms();
        sp_song *s = sp_decode_file(path.c_str());
        int count = 0;
        sp_samples(s, &count);
        sp_free(s);
        cpu.push_back(cpu_ms() - t0);
    }
    return median(cpu);
}

// Measures one song. Returns false (after saying why) when the program gave
// no tempo record at all, or its answer could not be read: nothing to go on.
bool measure_song(const options &o, const truth &t, song_result &r)
{
    r.name = t.name;
    r.true_stretches = t.map.steps.size();
    // --no-cache: a measurement kept from an earlier run (this song measured
    // before, or the last of --runs) would skip the work being timed.
    child_run run = run_program({o.program, t.audio, "--json", "--no-cache"}, o.runs);
    if (!run.started) {
        std::fprintf(stderr, "tempo_harness: cannot run %s: %s\n", o.program.c_str(),
                     run.failure.c_str());
        return false;
    }
    json answer;
    std::string missing; // why the answer holds no tempo record
    try {
        answer = json::parse(run.out);
    } catch (const json::exception &) {
        missing = "it printed no JSON";
    }
    const json *tempo = missing.empty() ? tempo_record(answer) : nullptr;
    if (!tempo) {
        if (missing.empty())
            missing = "its JSON has no \"tempo\" record: this program does not find tempos";
        std::fprintf(stderr, "tempo_harness: %s %s --json: no tempo in the answer (exit %d): %s%s%s\n",
                     o.program.c_str(), t.audio.c_str(), run.exit_status, missing.c_str(),
                     run.err.empty() ? "" : "; it said: ",
                     run.err.empty() ? "" : first_line(run.err).c_str());
        return false;
    }
    r.find_ms = run.cpu_ms;
    char bpm_text[32];
    std::snprintf(bpm_text, sizeof bpm_text, "%.3f", t.map.steps[0].bpm);
    child_run measured =
        run_program({o.program, t.audio, "--bpm", bpm_text, "--json", "--no-cache"}, o.runs);
    r.measure_ms = measured.started ? measured.cpu_ms : NAN;
    r.decode_ms = decode_cpu_ms(t.audio, o.runs);

    r.steady = !tempo->contains("steady") || (*tempo)["steady"] != false;
    if (tempo->contains("reason") && (*tempo)["reason"].is_string())
        r.reason = (*tempo)["reason"].get<std::string>();
    if (tempo->contains("first_beat_doubt") && (*tempo)["first_beat_doubt"].is_object())
        r.first_beat_doubt = (*tempo)["first_beat_doubt"].value("reason", std::string());
    if (tempo->contains("pick_doubt") && (*tempo)["pick_doubt"].is_object())
        r.pick_doubt = (*tempo)["pick_doubt"].value("reason", std::string());
    r.bpm = number_or_nan(*tempo, "bpm");
    r.precision = number_or_nan(*tempo, "bpm_precision");
    double first = number_or_nan(*tempo, "first_beat_s");
    if (std::isnan(r.bpm) || !(r.bpm > 0) || std::isnan(first)) {
        r.why_not = r.reason.empty() ? "no BPM or no first beat in the tempo record" : r.reason;
        r.wrong = true;
        return true;
    }
    r.answered = true;
    double offset = number_or_nan(*tempo, "offset");
    if (!(std::fabs(offset + first) < 0.0005)) {
        char note[128];
        std::snprintf(note, sizeof note, "its offset %.4f is not minus its first beat %.4f",
                      offset, first);
        r.notes.push_back(note);
    }
    beat_map found;
    found.first = first;
    if (!tempo->contains("bpms") || !read_bpms((*tempo)["bpms"], found.steps) ||
        found.steps.empty() || found.steps[0].beat != 0) {
        r.notes.push_back("no #BPMS list that starts at beat 0: the map is its BPM alone");
        found.steps = {{0, r.bpm}};
    }
    r.stretches = found.steps.size();

    double true_bpm = t.map.steps[0].bpm;
    r.octave = relation_of(r.bpm, t.map.steps, &true_bpm);
    int parts = r.octave ? r.octave->num : 1;
    if (r.octave)
        r.bpm_error = r.bpm - true_bpm * r.octave->num / r.octave->den;
    if (r.octave && r.octave->num == r.octave->den) {
        r.truth_place = "first";
    } else {
        r.truth_place = "absent";
        if (tempo->contains("alternatives") && (*tempo)["alternatives"].is_array()) {
            int k = 0;
            for (const json &alt : (*tempo)["alternatives"]) {
                double b = number_or_nan(alt, "bpm");
                // The tempo chosen, when the list repeats it, is not an alternative.
                if (std::fabs(b - r.bpm) <= 0.001 * r.bpm)
                    continue;
                ++k;
                double tb = 0;
                const relation *rel = std::isnan(b) ? nullptr : relation_of(b, t.map.steps, &tb);
                if (rel && rel->num == rel->den) {
                    r.truth_place = "alt " + std::to_string(k) +
                                    format_signed(b - tb, " (%+.3f)");
                    break;
                }
            }
        }
    }
    r.first_error_ms = 1e3 * t.grid_error(first, parts);

    // Every beat of the suggested map within the song's beats.
    std::vector<double> errors;
    std::ofstream listing;
    if (!o.errors.empty()) {
        std::string path = o.errors + "/" + t.name + ".beats.tsv";
        listing.open(path);
        listing << "beat\ttime_s\terror_ms\n";
        if (!listing)
            std::fprintf(stderr, "tempo_harness: cannot write %s\n", path.c_str());
    }
    double end = t.beats.back() + 1e-6;
    for (long k = 0;; ++k) {
        double when = found.time_of(static_cast<double>(k));
        if (when > end || k > 100000)
            break;
        if (when < t.beats.front() - 1e-6)
            continue;
        double e = 1e3 * t.grid_error(when, parts);
        errors.push_back(std::fabs(e));
        if (listing.is_open()) {
            char line[96];
            std::snprintf(line, sizeof line, "%ld\t%.6f\t%+.3f\n", k, when, e);
            listing << line;
        }
    }
    r.median_ms = median(errors);
    r.p95_ms = percentile(errors, 0.95);
    r.max_ms = errors.empty() ? NAN : *std::max_element(errors.begin(), errors.end());
    r.within_5ms = errors.empty() ? NAN
                                  : 100.0 * std::count_if(errors.begin(), errors.end(),
                                                          [](double e) { return e <= 5; }) /
                                        errors.size();

    // Where each true change was found: the nearest change of the answer,
    // in true beats.
    for (size_t i = 1; i < t.map.steps.size(); ++i) {
        double true_time = t.map.time_of(t.map.steps[i].beat);
        double best = INFINITY;
        for (size_t j = 1; j < found.steps.size(); ++j) {
            double d = t.beat_at(found.time_of(found.steps[j].beat)) - t.beat_at(true_time);
            if (std::fabs(d) < std::fabs(best))
                best = d;
        }
        char part[96];
        if (std::isinf(best))
            std::snprintf(part, sizeof part, "%sbeat %.0f: not found", r.changes.empty() ? "" : ", ",
                          t.map.steps[i].beat);
        else
            std::snprintf(part, sizeof part, "%sbeat %.0f: %+.2f beats", r.changes.empty() ? "" : ", ",
                          t.map.steps[i].beat, best / parts);
        r.changes += part;
    }

    r.wrong = !r.octave || std::fabs(r.bpm_error) > 0.05 || !(r.p95_ms <= 10);
    return true;
}

std::string load_average()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return f ? a + " " + b + " " + c : "unknown";
}

// Measures each song on a simfile made of its truth: the shift says where
// the attacks sit against the true beats, the spread how evenly.
int check_truths(const options &o, const std::vector<truth> &truths)
{
    char dir_template[] = "/tmp/sp-tempo-check-XXXXXX";
    if (!mkdtemp(dir_template)) {
        std::fprintf(stderr, "tempo_harness: cannot make a temporary folder\n");
        return 2;
    }
    const std::string sm = std::string(dir_template) + "/check.sm";
    std::printf("%-30s %-6s %-10s %s\n", "song", "beats", "shift", "spread (10% .. 90%)");
    double lowest = INFINITY, highest = -INFINITY;
    int failed = 0;
    for (const truth &t : truths) {
        char *music = realpath(t.audio.c_str(), nullptr);
        {
            std::ofstream f(sm);
            f << "#TITLE:" << t.name << ";\n#MUSIC:" << (music ? music : t.audio.c_str())
              << ";\n#OFFSET:" << format_signed(-t.map.first, "%.6f") << ";\n#BPMS:"
              << t.bpms_text << ";\n#NOTES:\n dance-single:\n :\n Beginner:\n 1:\n "
              << "0,0,0,0,0:\n1000\n0000\n0000\n0000\n;\n";
        }
        std::free(music);
        child_run run = run_child({o.program, sm, "--json"});
        const json *choice = nullptr;
        json answer;
        try {
            answer = json::parse(run.out);
            const json &choices = answer.at("songs").at(0).at("timings").at(0).at("choices");
            if (!choices.empty())
                choice = &choices[0];
        } catch (const json::exception &) {
        }
        if (!choice) {
            std::printf("%-30s not measured (exit %d): %s\n", t.name.c_str(), run.exit_status,
                        first_line(run.err).c_str());
            ++failed;
            continue;
        }
        double shift = number_or_nan(*choice, "shift_ms");
        lowest = std::min(lowest, shift);
        highest = std::max(highest, shift);
        std::printf("%-30s %-6d %-10s %s .. %s\n", t.name.c_str(),
                    answer["songs"][0]["timings"][0].value("beat_count", 0),
                    format_signed(shift, "%+.2f ms").c_str(),
                    format_signed(number_or_nan(*choice, "spread_low_ms"), "%+.1f").c_str(),
                    format_signed(number_or_nan(*choice, "spread_high_ms"), "%+.1f ms").c_str());
    }
    std::remove(sm.c_str());
    rmdir(dir_template);
    if (!std::isinf(lowest))
        std::printf("\nthe attacks sit %+.2f .. %+.2f ms from the true beats (negative: before "
                    "them)%s\n",
                    lowest, highest, failed ? "; some songs were not measured" : "");
    return failed ? 1 : 0;
}

void print_report(const std::vector<truth> &truths, const std::vector<song_result> &results)
{
    std::printf("%-30s %-9s %-9s %-6s %-9s %-7s %-22s %-9s %-22s %-5s %s\n", "song", "true",
                "found", "octave", "error", "+-", "the true tempo", "1st beat",
                "map beats med/p95/max", "<=5ms", "find/decode");
    for (size_t i = 0; i < results.size(); ++i) {
        const song_result &r = results[i];
        const truth &t = truths[i];
        double cost = (r.find_ms - r.measure_ms) / r.decode_ms;
        if (!r.answered) {
            std::printf("%-30s %-9.3f no tempo: %s\n", r.name.c_str(), t.map.steps[0].bpm,
                        r.why_not.c_str());
            continue;
        }
        char beats[64];
        std::snprintf(beats, sizeof beats, "%.1f/%.1f/%.1f ms", r.median_ms, r.p95_ms, r.max_ms);
        std::printf("%-30s %-9.3f %-9.3f %-6s %-9s %-7s %-22s %-9s %-22s %-5s %s\n",
                    r.name.c_str(), t.map.steps[0].bpm, r.bpm,
                    r.octave ? r.octave->name : "other",
                    format_signed(r.bpm_error, "%+.4f").c_str(),
                    format_signed(r.precision, "%.4f").c_str(), r.truth_place.c_str(),
                    format_signed(r.first_error_ms, "%+.1f ms").c_str(), beats,
                    format_signed(r.within_5ms, "%.0f%%").c_str(),
                    format_signed(cost, "%.2f").c_str());
        if (r.true_stretches > 1 || r.stretches > 1)
            std::printf("%-30s   stretches: %zu (true %zu: %s); changes %s\n", "", r.stretches,
                        r.true_stretches, t.bpms_text.c_str(),
                        r.changes.empty() ? "none" : r.changes.c_str());
        for (const std::string &note : r.notes)
            std::printf("%-30s   %s\n", "", note.c_str());
        if (!r.steady || !r.reason.empty())
            std::printf("%-30s   %s: %s\n", "", r.steady ? "steady" : "not steady",
                        r.reason.empty() ? "(no reason given)" : r.reason.c_str());
        if (!r.first_beat_doubt.empty())
            std::printf("%-30s   %s\n", "", r.first_beat_doubt.c_str());
        if (!r.pick_doubt.empty())
            std::printf("%-30s   %s\n", "", r.pick_doubt.c_str());
    }

    size_t n = results.size(), answered = 0, bpm_ok = 0, true_first = 0, true_second = 0,
           first_ok = 0, beats_ok = 0, steps_songs = 0, steps_ok = 0;
    std::vector<std::string> confident_wrong;
    std::vector<double> costs, decode, find;
    for (size_t i = 0; i < n; ++i) {
        const song_result &r = results[i];
        if (!std::isnan(r.find_ms - r.measure_ms) && r.decode_ms > 0) {
            costs.push_back((r.find_ms - r.measure_ms) / r.decode_ms);
            decode.push_back(r.decode_ms);
            find.push_back(r.find_ms - r.measure_ms);
        }
        // A beat 0 or a tempo said to be in doubt is not a confident answer.
        if (r.wrong && r.steady && r.first_beat_doubt.empty() && r.pick_doubt.empty())
            confident_wrong.push_back(r.name);
        if (!r.answered)
            continue;
        ++answered;
        bpm_ok += std::fabs(r.bpm_error) <= 0.005;
        true_first += r.truth_place == "first";
        true_second += r.truth_place.rfind("alt 1 ", 0) == 0;
        first_ok += std::fabs(r.first_error_ms) <= 2;
        beats_ok += r.max_ms <= 5;
        if (r.true_stretches > 1) {
            ++steps_songs;
            steps_ok += r.max_ms <= 5;
        }
    }
    std::printf("\n%zu songs, %zu with a tempo.\n", n, answered);
    std::printf("BPM within 0.005 of the truth (in the octave chosen): %zu of %zu\n", bpm_ok, n);
    std::printf("the true tempo first: %zu; as the first alternative: %zu; elsewhere or absent: "
                "%zu\n",
                true_first, true_second, n - true_first - true_second);
    std::printf("first beat within 2 ms of the grid (modulo the beat): %zu of %zu\n", first_ok, n);
    std::printf("every beat of the map within 5 ms: %zu of %zu (tempo steps: %zu of %zu)\n",
                beats_ok, n, steps_ok, steps_songs);
    std::printf("wrong and not said to be doubtful: %zu", confident_wrong.size());
    for (size_t i = 0; i < confident_wrong.size(); ++i)
        std::printf("%s%s", i ? ", " : " (", confident_wrong[i].c_str());
    std::printf("%s\n", confident_wrong.empty() ? "" : ")");
    if (!costs.empty())
        std::printf("finding the tempo: median %.0f ms CPU, %.2f x decoding the song (median "
                    "%.0f ms); at most %.2f x\n",
                    median(find), median(costs), median(decode),
                    *std::max_element(costs.begin(), costs.end()));
    std::printf("load average: %s\n", load_average().c_str());
}

int usage()
{
    std::fprintf(stderr, "usage: tempo_harness --songs DIR --program SYNCPROBE [--runs N] "
                         "[--only TEXT] [--errors DIR]\n"
                         "       tempo_harness --songs DIR --program SYNCPROBE --check-truth "
                         "[--only TEXT]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--check-truth") {
            o.check_truth = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        if (a == "--songs")
            o.songs = argv[++i];
        else if (a == "--program")
            o.program = argv[++i];
        else if (a == "--only")
            o.only = argv[++i];
        else if (a == "--errors")
            o.errors = argv[++i];
        else if (a == "--runs")
            o.runs = std::max(1, std::atoi(argv[++i]));
        else
            return usage();
    }
    if (o.songs.empty() || o.program.empty())
        return usage();
    if (!o.errors.empty()) {
        mkdir(o.errors.c_str(), 0777);
        struct stat st;
        if (stat(o.errors.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "tempo_harness: %s: cannot make this folder for the beats' "
                                 "errors\n", o.errors.c_str());
            return 2;
        }
    }

    std::vector<std::string> files;
    if (DIR *d = opendir(o.songs.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            const std::string tail = ".truth.json";
            if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0 &&
                (o.only.empty() || n.find(o.only) != std::string::npos))
                files.push_back(n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "tempo_harness: no songs (NAME.truth.json) in %s\n", o.songs.c_str());
        return 2;
    }

    std::vector<truth> truths;
    for (const std::string &f : files) {
        truth t;
        std::string why;
        if (!read_truth(o.songs, f, t, why)) {
            std::fprintf(stderr, "tempo_harness: %s/%s: %s\n", o.songs.c_str(), f.c_str(),
                         why.c_str());
            return 2;
        }
        truths.push_back(t);
    }
    if (o.check_truth)
        return check_truths(o, truths);
    std::vector<song_result> results;
    for (const truth &t : truths) {
        song_result r;
        if (!measure_song(o, t, r))
            return 2;
        results.push_back(r);
        std::fprintf(stderr, "\r%zu of %zu songs", results.size(), truths.size());
    }
    std::fprintf(stderr, "\n");
    print_report(truths, results);
    return 0;
}
