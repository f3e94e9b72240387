/*
 * Maps listening-file formats to their extensions and names, and puts a listen_result into the
 * report's words and into JSON. listen_text and listen_json both take their failure text from
 * listen_problem_text, so a failure reads the same in both. Paths, offsets and failure details are
 * passed through one_line before they go into a sentence.
 */
#include "listen/listening.h"

#include "text/text.h"

bool listen_format_of(const std::string &path, listen_format &out)
{
    // The lowered extension is compared with listen_extension's lower-case forms, so ".WAV" and
    // ".wav" both match.
    std::string ext = lower_extension(path);
    for (listen_format f : {listen_format::wav, listen_format::ogg, listen_format::flac})
        if (ext == listen_extension(f)) {
            out = f;
            return true;
        }
    // On no match, out is left as it was.
    return false;
}

const char *listen_extension(listen_format f)
{
    // wav breaks out to the shared return, so a value outside the three cases also gets ".wav".
    switch (f) {
    case listen_format::ogg:
        return ".ogg";
    case listen_format::flac:
        return ".flac";
    case listen_format::wav:
        break;
    }
    return ".wav";
}

const char *listen_format_name(listen_format f)
{
    switch (f) {
    case listen_format::ogg:
        return "Ogg Vorbis";
    case listen_format::flac:
        return "FLAC";
    case listen_format::wav:
        break;
    }
    return "WAV";
}

namespace {

std::string follows_text(const listen_result &r)
{
    // Following the chart as it is, the offset is the chart's own, so no "now" part is added.
    if (r.as_is)
        return "at the chart's #OFFSET " + one_line(r.offset_text) + " (as it is now)";
    return "at the suggested #OFFSET " + one_line(r.offset_text) + " (now " +
           one_line(r.chart_offset_text) + ")";
}

std::string timeline_text(const listen_result &r)
{
    if (r.mp3)
        return "on the music as measured (the MP3 as the game plays it, from its first frame)";
    return "on the music as measured (the file's own samples)";
}

std::string stretch_text(const listen_result &r)
{
    return clock_text(r.from_s) + " .. " + clock_text(r.to_s);
}

} // namespace

std::string listen_problem_text(const listen_result &r)
{
    switch (r.problem) {
    case listen_problem::none:
        return "";
    case listen_problem::not_measured:
        return "the song was not measured, so there is no suggested #OFFSET for the ticks; "
               "--listen-as-is puts them where the chart has the beats now";
    case listen_problem::unit_unreadable:
    // Both take their words from detail alone.
    case listen_problem::music_unreadable:
        return one_line(r.detail);
    case listen_problem::starts_past_end:
        return "--listen-from " + clock_text(r.from_s) + " is past the end of the music (" +
               clock_text(r.to_s) + ")";
    case listen_problem::encoder_failed:
        return std::string(listen_format_name(r.format)) + " encoding failed: " + one_line(r.detail);
    case listen_problem::cannot_write:
        return "cannot write " + one_line(r.path) + ": " + one_line(r.detail);
    }
    // Reached only for a value outside the enum's cases.
    return "";
}

std::string listen_text(const listen_result &r)
{
    if (!r.asked)
        return "";
    if (r.problem != listen_problem::none)
        return "listen: not written: " + listen_problem_text(r);
    // A single tick reads "1 tick at ...", any other count "ticks".
    return "listen: " + one_line(r.path) + " (" + stretch_text(r) + "), " + std::to_string(r.ticks) +
           (r.ticks == 1 ? " tick " : " ticks ") + follows_text(r) + ",\n  " + timeline_text(r) +
           "; each measure's first tick louder.";
}

nlohmann::json listen_json(const listen_result &r)
{
    nlohmann::json j;
    j["path"] = r.path;
    // The leading dot is dropped: ".ogg" becomes "ogg".
    j["format"] = std::string(listen_extension(r.format)).substr(1);
    j["follows"] = r.as_is ? "as_is" : "suggested";
    j["written"] = r.problem == listen_problem::none;
    // A failed file keeps only path, format, follows, written and error, with no offset, rate or
    // counts.
    if (r.problem != listen_problem::none) {
        j["error"] = listen_problem_text(r);
        return j;
    }
    j["offset"] = r.offset;
    j["offset_text"] = r.offset_text;
    j["timeline"] = r.mp3 ? "mp3_as_the_game_plays_it" : "file_samples";
    j["rate"] = r.rate;
    // Written as 2 whatever the result holds.
    j["channels"] = 2;
    j["from_s"] = r.from_s;
    j["to_s"] = r.to_s;
    j["ticks"] = r.ticks;
    j["accents"] = r.accents;
    return j;
}
