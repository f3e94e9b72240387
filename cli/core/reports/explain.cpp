/*
 * Turns measured facts into the sentences a chart author reads: an MP3's timeline and its gapless
 * shift, a decode that stopped short, notes that end long before the music, and the pattern a
 * stretch of constant BPM shows. Every function is pure and builds its text with format_number and
 * clock_text. The drift, jump and scatter texts share pattern_opening, so the short words and the
 * full sentence begin alike. pattern_words and pattern_sentence both go through first_pattern, so
 * for one report they name the same stretch.
 */
#include "reports/explain.h"

#include <cmath>
#include <cstdio>
#include "text/text.h"

namespace {

std::string samples_text(long n, int rate)
{
    // Milliseconds come from the sample rate: 44100 samples at 44100 Hz gives "44100 samples
    // (1000.0 ms)".
    return std::to_string(n) + " samples (" + format_number("%.1f ms", 1000.0 * n / rate) + ")";
}

} // namespace

double gapless_shift_ms(const mp3_timeline &t, double shift_ms)
{
    long g = gapless_start_samples(t);
    // With no gapless start, or no usable rate, the shift stays as measured. This also keeps the
    // division below away from a zero rate.
    if (g == 0 || t.rate <= 0)
        return shift_ms;
    // A gapless player starts later by gapless_start_samples(t), so the attacks show that much
    // earlier. For example, 1105 samples at 44100 Hz is about 25.1 ms, so a +30.0 ms shift becomes
    // +4.9 ms.
    return shift_ms - 1000.0 * g / t.rate;
}

std::string mp3_timeline_text(const mp3_timeline &t, double shift_ms)
{
    std::string s = "MP3 timeline: measured as the game plays it, from the file's first frame";
    // Each of the three tag kinds ends the first sentence differently. Only an Info frame is
    // described as playing as silence, for frame_samples samples.
    if (t.tag == mp3_tag_kind::info)
        s += ", the \"Info\" frame\nplaying as " + std::to_string(t.frame_samples) +
             " samples of silence";
    else if (t.tag == mp3_tag_kind::xing)
        s += " (the \"Xing\" frame\ntakes no time)";
    else
        s += " (no tag frame)";
    // When the tag carries no LAME data there is no delay or padding to report, so the text ends
    // after one more line.
    if (!t.lame) {
        s += ".\nThe file records no encoder delay: players that skip it cannot know it either.";
        return s;
    }
    // An empty encoder name falls back to "Its tag", so the sentence does not start with a bare "
    // tag".
    s += ".\n" + (t.encoder.empty() ? std::string("Its tag") : t.encoder + " tag") +
         ": encoder delay " + samples_text(t.delay, t.rate) + ", padding " +
         samples_text(t.padding, t.rate) + ".\n";
    // This is the same gapless start, in ms, that gapless_shift_ms subtracts. It is shown beside
    // the shift that results.
    double g = 1000.0 * gapless_start_samples(t) / t.rate;
    s += "A gapless player starts it " + format_number("%.1f ms", g) + " later: there the shift would be " +
         format_number("%+.1f ms", gapless_shift_ms(t, shift_ms)) + ".";
    return s;
}

bool decoded_short(double decoded_s, double expected_s)
{
    // A zero, negative or NaN expected length means the file promised none, so nothing can be
    // short. The negated comparison also catches NaN.
    if (!(expected_s > 0))
        return false;
    double missing = expected_s - decoded_s;
    // Both limits must hold. For a 180 s file, 2 s missing counts as short: it is over 0.5 s and
    // over 1.8 s. For a 20 s file, 0.4 s missing fails the half-second limit.
    return missing > 0.5 && missing > 0.01 * expected_s;
}

std::string decoded_short_text(double decoded_s, double expected_s)
{
    // The percentage divides by expected_s. In unit_findings this runs only after decoded_short
    // holds, so expected_s is positive there. For example, 40 s of 180 s prints as 22 %.
    return "only " + format_number("%.1f s", decoded_s) + " of the " + format_number("%.1f s", expected_s) +
           " this file holds could be decoded (" + format_number("%.0f %%", 100.0 * decoded_s / expected_s) +
           "): the file looks damaged, and the rest of the song was not heard";
}

bool notes_end_early(double notes_end_s, double duration_s)
{
    // A notes_end_s of 0 means there are no notes, and it never counts as early. For example, with
    // 300 s of music and notes ending at 28 s, 272 s remain, which is more than 75 s, so the
    // result is true.
    return notes_end_s > 0 && duration_s - notes_end_s > 0.25 * duration_s;
}

std::string notes_end_text(double notes_end_s, double notes_end_beat, double duration_s)
{
    return "The chart's notes end at " + clock_text(notes_end_s) + " (beat " +
           format_number("%g", notes_end_beat) + "), " + clock_text(duration_s - notes_end_s) +
           " before its music does (a chart in progress?):\nmeasured over the whole song, as its "
           "timing goes on.";
}

namespace {

// The pattern's opening words, which the short text and the sentence share;
// a jump's sentence says when instead.
std::string pattern_opening(const drift_diagnosis &d)
{
    // drift_kind::none gives the empty string, as does any value the switch does not list.
    switch (d.kind) {
    case drift_kind::drift:
        return "the attacks drift by " + format_number("%+.1f", d.slope_ms_per_min) + " ms per minute";
    case drift_kind::jump:
        // The "%+.0f" format keeps the sign, so a jump reads "+40 ms" or "-40 ms".
        return "the attacks jump by " + format_number("%+.0f ms", d.jump_ms) + " at beat " +
               format_number("%g", d.jump_beat);
    case drift_kind::scatter:
        return "the sections scatter without a pattern";
    case drift_kind::none:
        break;
    }
    return "";
}

std::string capitalised(std::string s)
{
    // Only an ASCII lowercase first byte is raised. A text that starts with a digit or a
    // multi-byte UTF-8 character is left unchanged.
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

} // namespace

std::string stretch_text(const segment_diagnosis &s, bool only)
{
    const drift_diagnosis &d = s.diagnosis;
    // A chart with a single BPM needs no stretch named, so `where` is empty. Otherwise it gives
    // the stretch's BPM and first beat.
    std::string where = only ? "" : " (the stretch at " + format_number("%g", s.bpm) + " BPM from beat " +
                                        format_number("%g", s.first_beat) + ")";
    switch (d.kind) {
    case drift_kind::none:
        return "";
    case drift_kind::drift: {
        // The sentence states the gap between the chart's BPM and the suggested one, and calls the
        // BPM "high" when the suggestion is lower. For example, 150 against 149.95 gives "0.050
        // too high".
        std::string t = capitalised(pattern_opening(d)) + where + ": the BPM looks " +
                        format_number("%.3f", std::fabs(s.bpm - s.suggested_bpm)) + " too " +
                        (s.suggested_bpm < s.bpm ? "high" : "low");
        // Without a second measurement at the suggested BPM, the sentence stops at the guess.
        if (!s.bpm_checked)
            return t + ".";
        std::string bpm = format_number("%.3f", s.suggested_bpm);
        // If the sections still disagree when measured at the suggested BPM, the BPM alone does
        // not account for the drift.
        if (!s.bpm_agrees)
            return t + ", but measured again at " + bpm + " BPM the sections still disagree (" +
                   format_number("%.1f ms", s.checked_spread_ms) + "): look at the map.";
        t += "; try ";
        // A single-BPM chart gets a ready #BPMS value at beat 0. With several stretches, the text
        // gives the BPM and the beat it starts from.
        t += only ? "#BPMS:0.000=" + bpm : bpm + " BPM from beat " + format_number("%.3f", s.first_beat);
        // 0.0005 is half a unit in the third decimal, so a precision at or below it cannot be
        // written any finer.
        std::string precision = s.bpm_precision <= 0.0005
                                    ? "as precise as the three decimals the games keep"
                                    : "good to about ±" + format_number("%.3f", s.bpm_precision) +
                                          " BPM; the games keep three decimals";
        return t + "\n(" + precision + "; measured again with it, the sections agree within " +
               format_number("%.1f ms", s.checked_spread_ms) +
               ").\nsyncprobe only suggests a BPM: it never writes #BPMS.";
    }
    case drift_kind::jump:
        // A positive jump means the attacks come later from that point on, which reads as a
        // missing stop. A negative jump reads as a stop too many.
        return "From " + clock_text(d.jump_at_s) + " (beat " + format_number("%g", d.jump_beat) +
               ") on, the attacks sit " + format_number("%.0f ms", std::fabs(d.jump_ms)) +
               (d.jump_ms > 0 ? " later" : " earlier") + where + ": a tempo change or a " +
               (d.jump_ms > 0 ? "missing stop" : "stop too many") + " there.";
    case drift_kind::scatter:
        return capitalised(pattern_opening(d)) + where + " (" + format_number("%.1f ms", d.scatter_ms) +
               " rms): a live recording or a loose tempo; no BPM will fix that.";
    }
    return "";
}

const segment_diagnosis *first_pattern(const stretch_report &r)
{
    // Segments are scanned in report order, so the earliest stretch with a pattern wins.
    for (const segment_diagnosis &s : r.segments)
        if (s.diagnosis.kind != drift_kind::none)
            return &s;
    return nullptr;
}

std::string pattern_words(const stretch_report &r)
{
    const segment_diagnosis *s = first_pattern(r);
    return s ? pattern_opening(s->diagnosis) : "";
}

std::string pattern_words(const drift_diagnosis &d) { return pattern_opening(d); }

std::string pattern_sentence(const stretch_report &r)
{
    const segment_diagnosis *s = first_pattern(r);
    // `only` is true when the report holds a single segment. This is the same rule unit_findings
    // and stretches_json pass to stretch_text.
    return s ? stretch_text(*s, r.segments.size() == 1) : "";
}
