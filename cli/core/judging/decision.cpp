/*
 * Turns an offset_decision into the words --apply prints. apply_text puts the state first
 * ("written: ", "not written: " and so on) before decision_note, which picks change_words for a
 * write, refusal_words for a refusal and twin_words for the .sm beside an .ssc. Each helper reads
 * only the fields its case fills. change_words is reused inside the twin_not_written refusal,
 * because there the .ssc was written though its twin was not.
 */
#include "judging/decision.h"

namespace {

// Each non-empty result starts with "; " so it can follow the change words directly; none gives
// "". followed and returned share one branch that differs only in the verb, and the backup is
// named only when one was made.
std::string twin_words(const twin_outcome &t)
{
    switch (t.state) {
    case twin_state::none: return "";
    case twin_state::unreadable: return "; " + t.path + " left as it was: it cannot be read";
    case twin_state::differs:
        return "; " + t.path + " left stale: its #BPMS differ from the .ssc's";
    case twin_state::would_follow: return "; " + t.path + " would be kept in step";
    case twin_state::would_return: return "; " + t.path + " would be brought back in step";
    case twin_state::followed:
    case twin_state::returned:
        return "; " + t.path +
               (t.state == twin_state::followed ? " kept in step" : " brought back in step") +
               (t.backup.empty() ? "" : " (backup " + t.backup + ")");
    }
    return "";
}

// "3 difficulty files", those written alike.
std::string difficulty_files(const offset_decision &d)
{
    // One is added for the file being decided: two others in together give "3 difficulty files".
    return std::to_string(d.together.size() + 1) + " difficulty files";
}

// "backup a.osu.bak", "backups a.osu.bak, b.osu.bak": the backups made.
std::string backups_words(const offset_decision &d)
{
    // The file's own backup comes first, then the others' in together's order, with empty entries
    // dropped. One backup gives ", backup a.bak"; two give ", backups a.bak, b.bak"; none gives
    // "", so nothing is added.
    std::vector<std::string> made;
    if (!d.backup.empty())
        made.push_back(d.backup);
    for (const std::string &b : d.together_backups)
        if (!b.empty())
            made.push_back(b);
    std::string text;
    for (const std::string &b : made)
        text += (text.empty() ? (made.size() == 1 ? ", backup " : ", backups ") : ", ") + b;
    return text;
}

std::string change_words(const offset_decision &d)
{
    // fix_done_words words the change itself; the own place adds nothing to it.
    std::string text = fix_done_words(d.format, d.current, d.new_offset);
    switch (d.place) {
    case offset_place::own: break;
    case offset_place::song: text += " (the song's, which this chart reads)"; break;
    case offset_place::split_own: text += " (an #OFFSET of its own)"; break;
    }
    if (!d.together.empty())
        text += ", in each of the song's " + difficulty_files(d);
    return text;
}

// Added only to refusals that --force would override; off_beats leaves it out.
const char *const FORCE = " (--force writes it anyway)";

std::string refusal_words(const offset_decision &d)
{
    switch (d.why) {
    case refusal::no_offset_tag: return "there is no #OFFSET tag to change";
    case refusal::not_plain_number:
        return "the #OFFSET value \"" + d.value_written + "\" is not one plain number";
    case refusal::uncertain: return doubt_text(d.doubt) + FORCE;
    case refusal::off_beats: return doubt_text(d.doubt); // --force has nothing to write
    case refusal::charts_disagree: {
        // Entries are joined in the order given, each as "<label> wants <value>", with an empty
        // label named "song timing".
        std::string list;
        for (const wanted_offset &w : d.wanted)
            list += (list.empty() ? "" : ", ") + timing_label(w.label) + " wants " + w.text;
        return "the song's #OFFSET " + d.current +
               " is read by charts that want different values (" + list +
               "); --split-offsets gives each chart an #OFFSET of its own";
    }
    case refusal::reader_uncertain:
        return "the song's #OFFSET is also read by " + timing_label(d.reader) +
               ", whose result is uncertain: " + doubt_text(d.doubt) + FORCE;
    case refusal::reader_unmeasured:
        return "the song's #OFFSET is also read by " + timing_label(d.reader) +
               ", which could not be measured" + FORCE;
    case refusal::no_place_for_own:
        return "its #NOTEDATA tag has no ';' to put an #OFFSET of its own after";
    case refusal::cannot_write:
        // The closing clause appears only when other difficulty files were to be written alike,
        // since they are written all together or not at all.
        return "cannot write " + d.file + ": " + d.write_error +
               (d.together.empty() ? "" : "; none of the song's " + difficulty_files(d) + " was written");
    case refusal::twin_not_written:
        return d.twin.path + " (the .sm beside it): " + d.twin.error +
               "; the .ssc itself was written (" + change_words(d) + "), and the next --apply brings " +
               d.twin.name + " back in step";
    case refusal::twin_not_returned:
        return d.twin.path + " (the .sm beside it) is out of step with the .ssc and cannot be "
                             "brought back in step: " + d.twin.error;
    }
    // Reached only for a value outside the enum.
    return "";
}

} // namespace

std::string timing_label(const std::string &label) { return label.empty() ? "song timing" : label; }

std::string decision_note(const offset_decision &d)
{
    switch (d.state) {
    case apply_state::none:
        return "";
    case apply_state::unchanged:
        return twin_words(d.twin); // brought back in step, or not
    case apply_state::would_apply:
    case apply_state::applied:
        return change_words(d) + twin_words(d.twin);
    case apply_state::refused:
        return refusal_words(d);
    }
    return "";
}

std::string apply_text(const offset_decision &d)
{
    switch (d.state) {
    case apply_state::none:
        return "";
    case apply_state::unchanged:
        // Usually just the state; with an .sm brought back it reads "left unchanged (in sync);
        // x.sm brought back in step".
        return "left unchanged (in sync)" + decision_note(d);
    case apply_state::would_apply:
        return "would write " + decision_note(d) + " (dry run)";
    case apply_state::applied:
        // The backups come after the twin's words, so a full note reads "written: <change>; x.sm
        // kept in step (backup x.sm.bak), backup song.ssc.bak".
        return "written: " + decision_note(d) + backups_words(d);
    case apply_state::refused:
        return "not written: " + decision_note(d);
    }
    // Reached only for a value outside the enum.
    return "";
}
