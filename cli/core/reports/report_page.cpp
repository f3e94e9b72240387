/*
 * Builds the HTML report page in three parts: a top with count cards, each pack's summary
 * paragraphs and an SVG histogram of shifts, and the table's header; then one or more `<tbody>`
 * elements per song; then closing notes and a sorting script. report_page joins the parts for a
 * whole run. A caller building the page piece by piece calls report_page_top once, then
 * report_rows for each song in order with one shared `order` counter, then report_page_end. Each
 * `<tbody>` carries data-order, data-shift and data-strength attributes, which the script sorts
 * on. Maps are embedded as base64 data URIs, or written as files in a maps folder beside the page
 * and collected through `beside`; that choice also sets the page's image policy and its table
 * layout.
 */
#include "reports/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "judging/judge.h"
#include "reports/map_labels_from.h"
#include "reports/tempo_report.h"
#include "utf8.h"
#include "text/text.h"

namespace {

// A whole number of ms with its sign, "-30", "+10", "0".
std::string signed_ms(int v)
{
    // std::to_string already gives negatives their "-", so only positives get a sign added; zero
    // stays "0", as in the axis label at 0 ms.
    return (v > 0 ? "+" : "") + std::to_string(v);
}

// Line ends become <br>.
std::string html_lines(const std::string &text)
{
    // Escaping comes first and keeps '\n', so the "<br>" tags added here are not themselves
    // escaped.
    std::string out, escaped = html_escape(text);
    for (char c : escaped)
        out += c == '\n' ? std::string("<br>") : std::string(1, c);
    return out;
}

// The picture's size from its PNG header, as attributes that let the page
// lay itself out before the pictures are decoded; "" when it is no PNG.
std::string png_size(const std::string &png)
{
    // In a PNG the chunk type "IHDR" sits at bytes 12..15, followed by the width at 16 and the
    // height at 20, each 4 bytes big-endian; 24 bytes is the least that holds both.
    if (png.size() < 24 || png.compare(12, 4, "IHDR") != 0)
        return "";
    // Reads four bytes as a big-endian number; the cast to unsigned char keeps bytes of 0x80 and
    // above from sign-extending into the result.
    auto be32 = [&](size_t at) {
        unsigned long v = 0;
        for (size_t i = 0; i < 4; ++i)
            v = v << 8 | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return " width=\"" + std::to_string(be32(16)) + "\" height=\"" + std::to_string(be32(20)) + "\"";
}

// The tbody classes here (failed, refused, change, sync) are the ones class_of writes; card adds
// .bad and .warn only when its count is not zero.
const char *const STYLE = R"(
body{font:14px/1.4 "DejaVu Sans",system-ui,sans-serif;margin:24px;color:#1d1f22;background:#f6f7f8}
h1{font-size:20px;margin:0 0 12px}
.cards{display:flex;flex-wrap:wrap;gap:8px;margin:0 0 12px}
.card{background:#fff;border:1px solid #d8dbe0;border-radius:6px;padding:6px 12px;min-width:88px}
.card b{display:block;font-size:20px}
.card.bad b{color:#b3261e}.card.warn b{color:#8a5a00}
.summary p{margin:2px 0}
figure{margin:12px 0;background:#fff;border:1px solid #d8dbe0;border-radius:6px;padding:8px;display:inline-block}
figcaption{font-size:12px;color:#555}
table{border-collapse:collapse;margin-top:16px;background:#fff;width:100%}
th,td{border-bottom:1px solid #e2e4e8;padding:6px 8px;text-align:left;vertical-align:top}
thead th{background:#eceef1;position:sticky;top:0}
th button{font:inherit;font-weight:bold;border:1px solid #b8bcc4;border-radius:4px;background:#fff;cursor:pointer;padding:1px 6px}
th button[aria-pressed=true]{background:#dbe7f7}
td.num{font-variant-numeric:tabular-nums;white-space:nowrap}
td.choices{white-space:nowrap;font-size:12px;font-variant-numeric:tabular-nums}
td.notes{min-width:200px}
.path{color:#555;font-size:12px;word-break:break-all}
.status{font-weight:bold;white-space:nowrap}
tbody.failed td:first-child{border-left:6px solid #b3261e}
tbody.failed .status,tbody.failed .error{color:#b3261e}
tbody.refused td:first-child{border-left:6px solid #d08c00}
tbody.refused .status{color:#8a5a00}
tbody.change td:first-child{border-left:6px solid #4a8fd9}
tbody.sync td:first-child{border-left:6px solid #3a9a5b}
tbody.failed tr.row{background:#fdecea}
tbody.refused tr.row{background:#fff6e0}
tr.map td{border-bottom:2px solid #c8ccd2}
tr.map img{max-width:100%;height:auto;display:block}
ul{margin:0;padding-left:18px}
)";

// A page of thousands of rows lays its table out from the columns' widths
// alone, not from every cell: it opens without measuring each row first, and
// no row moves when a map comes in.
const char *const FIXED_LAYOUT = R"(#timings{table-layout:fixed;min-width:1180px}
#timings td{overflow-wrap:anywhere}
#timings td.num,#timings td.choices,#timings .status{white-space:normal}
col.status{width:7.5em}col.song{width:15%}col.music{width:9%}col.num{width:6.5em}
col.choices{width:9.5em}col.spread{width:8.5em}
)";

// Ten columns, one per cell of a row (COLUMNS) and per header cell; written only with maps beside
// the page, together with FIXED_LAYOUT, which sizes these classes.
const char *const FIXED_COLUMNS =
    "<colgroup><col class=\"status\"><col class=\"song\"><col class=\"music\"><col class=\"num\">"
    "<col class=\"num\"><col class=\"num\"><col class=\"num\"><col class=\"choices\">"
    "<col class=\"spread\"><col></colgroup>";

// Sorting swaps whole rows (a timing's line and its map together); rows
// without a value (failures) stay at the end.
const char *const SCRIPT = R"(
(function () {
  var table = document.getElementById('timings');
  var buttons = table.querySelectorAll('th button[data-sort]');
  var state = { key: 'order', up: true };
  function value(body, key) {
    var v = body.getAttribute('data-' + key);
    return v === null || v === '' ? null : parseFloat(v);
  }
  function sort(key) {
    state.up = state.key === key ? !state.up : key !== 'strength';
    state.key = key;
    var bodies = Array.prototype.slice.call(table.tBodies);
    bodies.sort(function (a, b) {
      var x = value(a, key), y = value(b, key);
      if (x === null || y === null) return (x === null) - (y === null) || value(a, 'order') - value(b, 'order');
      return (state.up ? x - y : y - x) || value(a, 'order') - value(b, 'order');
    });
    bodies.forEach(function (b) { table.appendChild(b); });
    buttons.forEach(function (b) {
      var on = b.getAttribute('data-sort') === key;
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
      b.textContent = b.getAttribute('data-name') + (on ? (state.up ? ' \u25b2' : ' \u25bc') : '');
    });
  }
  buttons.forEach(function (b) {
    b.addEventListener('click', function () { sort(b.getAttribute('data-sort')); });
  });
})();
)";

// Shifts of the strongest choices as bars of 2 ms from -30 to +30 ms, with a
// bar each for those beyond.
std::string histogram(const std::vector<double> &shifts, const thresholds &th)
{
    // 32 bins: bin 0 holds everything below -30 ms, bins 1..30 each hold 2 ms from -30 up to +30,
    // and bin 31 holds +30 and beyond. For example, -29.5 gives floor(0.5 / 2) = 0, so bin 1; 29.9
    // gives floor(59.9 / 2) = 29, so bin 30; exactly +30 goes to bin 31.
    const int BIN = 2, REACH = 30, bins = 2 * REACH / BIN + 2;
    std::vector<int> count(bins, 0);
    for (double v : shifts) {
        int b = v < -REACH ? 0 : v >= REACH ? bins - 1 : 1 + static_cast<int>(std::floor((v + REACH) / BIN));
        // The clamp keeps the computed index inside the vector.
        ++count[std::min(std::max(b, 0), bins - 1)];
    }
    // With no shifts there is no figure at all; this also keeps `most` at least 1 below, so the
    // bar heights never divide by zero.
    if (shifts.empty())
        return "";
    int most = *std::max_element(count.begin(), count.end());
    // With these sizes the picture is 8 * 2 + 32 * 16 = 528 px wide and 16 + 90 + 34 = 140 px
    // tall; the 34 px below the bars hold the ticks and the axis caption.
    const int W = 16, H = 90, LEFT = 8, TOP = 16;
    int width = LEFT * 2 + bins * W, height = TOP + H + 34;
    std::ostringstream o;
    o << "<figure><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\""
      << height << "\" role=\"img\" aria-label=\"How the shifts cluster\">";
    // The tolerance around the target, where charts count as in sync.
    double x0 = LEFT + W + (REACH - th.tolerance_ms) / BIN * W;
    // A shift in ms maps to x = LEFT + W + (ms + REACH) / BIN * W, so -30 ms is the left edge of
    // bin 1. With a 10 ms tolerance, x0 = 24 + 10 * 16 = 184 and x1 = 24 + 20 * 16 = 344.
    double x1 = LEFT + W + (REACH + th.tolerance_ms) / BIN * W;
    // The band is held to the 2 ms bins, so a tolerance wider than 30 ms never reaches under the
    // red end bars; a band of no width is not drawn.
    x0 = std::max<double>(x0, LEFT + W);
    x1 = std::min<double>(x1, LEFT + (bins - 1) * W);
    if (x1 > x0)
        o << "<rect x=\"" << x0 << "\" y=\"" << TOP << "\" width=\"" << x1 - x0 << "\" height=\"" << H
          << "\" fill=\"#e3f1e6\"/>";
    for (int b = 0; b < bins; ++b) {
        if (!count[b])
            continue;
        // Heights scale to the tallest bin (90 px) in integer arithmetic: 3 charts against a
        // tallest 40 gives 3 * 90 / 40 = 6 px. The 2 px floor keeps a single chart visible beside
        // thousands.
        int h = std::max(2, count[b] * H / most);
        // Bin b covers -30 + (b - 1) * 2 to -30 + b * 2 ms; bin 16, for example, reads "0 to +2
        // ms".
        std::string range = b == 0 ? "below " + signed_ms(-REACH) + " ms"
                            : b == bins - 1 ? signed_ms(REACH) + " ms and beyond"
                                            : signed_ms(-REACH + (b - 1) * BIN) + " to " +
                                                  signed_ms(-REACH + b * BIN) + " ms";
        // The two end bins are red and the middle ones blue; the <title> is the tooltip with the
        // count and range, and the number above each bar repeats the count.
        o << "<rect x=\"" << LEFT + b * W + 1 << "\" y=\"" << TOP + H - h << "\" width=\"" << W - 2
          << "\" height=\"" << h << "\" fill=\"" << (b == 0 || b == bins - 1 ? "#b3261e" : "#4a8fd9")
          << "\"><title>" << count[b] << (count[b] == 1 ? " chart: " : " charts: ") << range
          << "</title></rect>";
        o << "<text x=\"" << LEFT + b * W + W / 2 << "\" y=\"" << TOP + H - h - 2
          << "\" font-size=\"10\" text-anchor=\"middle\">" << count[b] << "</text>";
    }
    o << "<line x1=\"" << LEFT << "\" x2=\"" << LEFT + bins * W << "\" y1=\"" << TOP + H << "\" y2=\""
      << TOP + H << "\" stroke=\"#888\"/>";
    // Seven ticks, every 10 ms from -30 to +30, placed with the same mapping as the tolerance
    // band.
    for (int ms = -REACH; ms <= REACH; ms += 10) {
        double x = LEFT + W + static_cast<double>(ms + REACH) / BIN * W;
        o << "<line x1=\"" << x << "\" x2=\"" << x << "\" y1=\"" << TOP + H << "\" y2=\"" << TOP + H + 4
          << "\" stroke=\"#888\"/><text x=\"" << x << "\" y=\"" << TOP + H + 16
          << "\" font-size=\"11\" text-anchor=\"middle\">" << signed_ms(ms) << "</text>";
    }
    o << "<text x=\"" << width / 2 << "\" y=\"" << TOP + H + 31
      << "\" font-size=\"11\" text-anchor=\"middle\">shift, ms (0: where the target wants the attacks)</text>";
    o << "</svg><figcaption>How the strongest choices' shifts cluster: bars of " << BIN
      << " ms; green: within the " << format_number("%g", th.tolerance_ms)
      << " ms tolerance; red, at the ends: beyond &plusmn;" << REACH << " ms.</figcaption></figure>\n";
    return o.str();
}

// Each line of a text as a paragraph.
std::string html_paragraphs(const std::string &text)
{
    // Empty lines are dropped, and each other line is escaped into its own paragraph.
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            out += "<p>" + html_escape(line) + "</p>\n";
    return out;
}

// What a pack (or a run of one pack) shows, as the text summary says it.
std::string pack_paragraphs(const pack_summary &p, const thresholds &th)
{
    // The page reuses the text summary's own printing, so both say the same about a pack.
    std::ostringstream text;
    print_pack_summary(text, p, th);
    return html_paragraphs(text.str());
}

// The kind class (bad, warn) applies only to a nonzero count, so "0 failed" is not drawn in red.
std::string card(const std::string &name, int n, const char *kind = "")
{
    return std::string("<div class=\"card ") + (n ? kind : "") + "\"><b>" + std::to_string(n) +
           "</b>" + name + "</div>";
}

// The decision a row shows: what --apply did or would do, or without it
// what it would decide (the same decision, made as a dry run). None for a
// timing that was not measured and for a music file, which has no #OFFSET.
const offset_decision &shown_decision(const unit_result &u, bool applying)
{
    // With --apply the row shows the decision that was carried out; without it, the preview made
    // as a dry run.
    return applying ? u.decision : u.preview;
}

// What --apply did or would do with the timing.
std::string apply_words(const unit_result &u, const thresholds &th, bool applying)
{
    // A decision actually taken under --apply speaks for itself. Otherwise an unmeasured timing is
    // "nothing", and the preview's state picks the words. A state of none (a music file) falls
    // through to the lines after the switch, which judge the measurement itself: in sync, refused
    // for doubt, or the command that would set the strongest choice's offset.
    const offset_decision &d = shown_decision(u, applying);
    if (applying && d.state != apply_state::none)
        return apply_text(d);
    if (!u.measurement.measured)
        return "nothing: not measured";
    switch (d.state) {
    case apply_state::unchanged:
        return "nothing: in sync";
    case apply_state::would_apply:
    case apply_state::applied:
        return "write " + decision_note(d);
    case apply_state::refused:
        return d.why == refusal::uncertain ? "refuse without --force: " + doubt_text(d.doubt)
                                           : "refuse: " + decision_note(d);
    case apply_state::none:
        break;
    }
    // A music file: what its measurement asks for.
    if (!needs_change(u, th))
        return "nothing: in sync";
    if (u.judgement.doubt.kind != doubt_kind::none)
        return "refuse without --force: " + doubt_text(u.judgement.doubt);
    return fix_command_words(u.unit, u.judgement.choices[0].offset_text);
}

enum class row_kind { failed, refused, change, sync };

// An unmeasured timing is failed before anything else. A refused decision is "refused"; so,
// without --apply, is a music file that needs a change but whose measurement carries a doubt.
// Everything else is a change or in sync by needs_change alone.
row_kind kind_of(const unit_result &u, const thresholds &th, bool applying)
{
    if (!u.measurement.measured)
        return row_kind::failed;
    const offset_decision &d = shown_decision(u, applying);
    bool doubtful_music = d.state == apply_state::none && !applying && needs_change(u, th) &&
                          u.judgement.doubt.kind != doubt_kind::none;
    if (d.state == apply_state::refused || doubtful_music)
        return row_kind::refused;
    return needs_change(u, th) ? row_kind::change : row_kind::sync;
}

const char *class_of(row_kind k)
{
    switch (k) {
    case row_kind::failed: return "failed";
    case row_kind::refused: return "refused";
    case row_kind::change: return "change";
    case row_kind::sync: return "sync";
    }
    // Reached only for a value outside the four kinds.
    return "";
}

// Without --apply, a refusal for reasons other than uncertainty reads "would be refused"; doubt,
// including a doubtful music file, reads "uncertain". "written" reads the decision carried out
// (u.decision), not the shown one, so a dry run never says written.
std::string status_words(row_kind k, const unit_result &u, bool applying)
{
    const offset_decision &d = shown_decision(u, applying);
    switch (k) {
    case row_kind::failed: return "failed";
    case row_kind::refused:
        if (applying)
            return "refused";
        return d.state == apply_state::refused && d.why != refusal::uncertain ? "would be refused"
                                                                               : "uncertain";
    case row_kind::change:
        return u.decision.state == apply_state::applied ? "written" : "needs a change";
    case row_kind::sync: return "in sync";
    }
    return "";
}

// Each row has ten cells: status, song, music, offset now, shift, strength, new offset, other
// choices, spread, notes. A failed song's error spans the eight after status and song, and a map
// row spans the nine after its empty first cell.
const int COLUMNS = 10;

// The tempo found from the audio, as the text report says it, a line each.
std::string tempo_html(const song_result &s)
{
    // The first unit's timing goes to print_tempo only for a simfile that has units; otherwise it
    // gets null. Each line loses its leading spaces, since the page does its own layout; a line of
    // spaces only becomes empty, because the npos from find_first_not_of is capped at the line's
    // size.
    std::ostringstream text;
    print_tempo(text, s.tempo, s.simfile && !s.units.empty() ? &s.units[0].unit.t : nullptr);
    std::string lines, line;
    std::istringstream in(text.str());
    while (std::getline(in, line))
        lines += (lines.empty() ? "" : "\n") + line.substr(std::min(line.find_first_not_of(' '), line.size()));
    return html_lines(lines);
}

// Writes a `<tbody>` for each of the song's timings, or a single failed one when the song as a
// whole has nothing measured. `order` goes up once per `<tbody>` across all songs, giving each a
// distinct data-order that the script falls back on. Map files to write beside the page are
// appended to `beside` when it is given.
void song_rows(std::ostream &o, const song_result &s, const thresholds &th, bool applying, int &order,
               bool with_unit, map_place maps, std::vector<map_file> *beside)
{
    // The shown title (escaped) is the fallback; the song's own title is used when it is present
    // and valid UTF-8.
    std::string title = html_escape(shown_title(s.title, s.title_translit, s.path));
    // A page shows any script; only a title that is not UTF-8 falls back.
    bool valid = false;
    utf8_characters(s.title, &valid);
    std::string title_html = s.title.empty() || !valid ? title : html_escape(s.title);
    const std::string failure = song_failure_words(s);
    // One failed row with the song's reason and no data-shift, so the script's sort keeps it after
    // every row that has a value.
    if (!failure.empty()) {
        o << "<tbody class=\"failed\" data-order=\"" << order++ << "\" data-path=\""
          << html_escape(s.path) << "\" data-label=\"\"><tr class=\"row\"><td class=\"status\">failed</td>"
          << "<td class=\"song\"><span class=\"title\">" << title_html << "</span><div class=\"path\">"
          << html_escape(s.path) << "</div></td><td colspan=\"" << COLUMNS - 2
          << "\" class=\"error\">" << html_lines(failure) << "</td></tr></tbody>\n";
        return;
    }
    for (const unit_result &u : s.units) {
        row_kind k = kind_of(u, th, applying);
        int row = order++;
        o << "<tbody class=\"" << class_of(k) << "\" data-order=\"" << row << "\" data-path=\""
          << html_escape(s.path) << "\" data-label=\"" << html_escape(u.unit.label) << "\"";
        // Only measured rows get sort values, in fixed-point with six decimals; without them the
        // script reads the key as null and sorts the row last.
        if (u.measurement.measured)
            o << " data-shift=\"" << format_number("%.6f", u.judgement.choices[0].shift_ms) << "\" data-strength=\""
              << format_number("%.6f", u.judgement.choices[0].strength) << "\"";
        o << "><tr class=\"row\"><td class=\"status\">" << status_words(k, u, applying) << "</td>";
        o << "<td class=\"song\"><span class=\"title\">" << title_html << "</span>";
        if (!u.unit.label.empty())
            o << " <span class=\"chart\">[" << html_escape(u.unit.label) << "]</span>";
        // For difficulty files measured together, each file's path is listed under the song's
        // path.
        if (!s.together.empty()) {
            // The song's difficulty files measured together: each of them.
            o << " <span class=\"chart\">(" << html_escape(difficulties_words(u.unit)) << ")</span>";
            o << "<div class=\"path\">" << html_escape(s.path);
            for (const std::string &f : s.together)
                o << "<br>" << html_escape(f);
            o << "</div></td>";
        } else {
            o << "<div class=\"path\">" << html_escape(s.path) << "</div></td>";
        }
        // The music's shown name is used when there is one, otherwise the music entry itself; the
        // duration is shown only when it is positive.
        o << "<td class=\"music\">" << html_escape(u.unit.music_name.empty() ? u.unit.music : u.unit.music_name);
        if (u.measurement.duration > 0)
            o << "<div class=\"path\">" << format_number("%.1f s", u.measurement.duration) << "</div>";
        if (!u.unit.music_note.empty())
            o << "<div class=\"path\">" << html_escape(u.unit.music_note) << "</div>";
        o << "</td><td class=\"num offset\">"
          << html_escape(offset_cell_text(u.unit.format, u.unit.offset_text, with_unit)) << "</td>";
        // The strongest choice fills the shift, strength and new-offset cells; the loop after them
        // lists the remaining choices, numbered from 2.
        if (u.measurement.measured) {
            const choice_result &c = u.judgement.choices[0];
            o << "<td class=\"num shift\">" << shift_text(c.shift_ms) << "</td><td class=\"num strength\">"
              << format_number("%.2f", c.strength) << "</td><td class=\"num new\">"
              << html_escape(offset_cell_text(u.unit.format, c.offset_text, with_unit))
              << "</td><td class=\"choices\">";
            // The strongest is in the columns before; these are the others.
            for (size_t i = 1; i < u.judgement.choices.size(); ++i)
                o << "<div>" << i + 1 << ": " << html_escape(u.judgement.choices[i].offset_text) << ", "
                  << shift_text(u.judgement.choices[i].shift_ms) << ", " << format_number("%.2f", u.judgement.choices[i].strength)
                  << "</div>";
            o << "</td><td class=\"num spread\">" << spread_text(c) << "</td>";
        } else {
            // An unmeasured row still writes the five cells empty, so every row keeps ten cells
            // under the header.
            o << "<td class=\"num shift\"></td><td class=\"num strength\"></td><td class=\"num new\"></td>"
                 "<td class=\"choices\"></td><td class=\"num spread\"></td>";
        }
        o << "<td class=\"notes\">";
        // The notes cell shows the measuring error when there is one, or else the doubt, followed
        // by the findings, a map failure and the --apply line.
        if (!u.measurement.measured)
            o << "<div class=\"error\">" << html_lines(u.measurement.error) << "</div>";
        else if (u.judgement.doubt.kind != doubt_kind::none)
            o << "<div class=\"doubt\">uncertain: " << html_lines(doubt_text(u.judgement.doubt))
              << "</div>";
        // The tempo is shown once per song, on its first timing's row, found by comparing
        // addresses.
        if (s.tempo_asked && &u == &s.units.front())
            o << "<div class=\"tempo\">" << tempo_html(s) << "</div>";
        for (const std::string &f : findings(u))
            o << "<div>" << html_lines(f) << "</div>";
        if (!u.map.error.empty())
            o << "<div class=\"error\">map not drawn: " << html_lines(u.map.error) << "</div>";
        o << "<div class=\"apply\"><b>--apply:</b> " << html_lines(apply_words(u, th, applying))
          << "</div></td></tr>\n";
        // An embedded map needs PNG data and goes in as a data URI, which the "data:" image policy
        // of report_page_top allows. A map beside the page needs only its key. The pointer pushed
        // into `beside` points into the song_result, so that must outlive the list's use. When
        // `beside` is null, the <img> is still written but no file is collected.
        if (!u.map.png.empty() && maps == map_place::inside) {
            o << "<tr class=\"map\"><td></td><td colspan=\"" << COLUMNS - 1 << "\"><img"
              << png_size(u.map.png) << " alt=\"map of " << html_escape(unit_name(s, u))
              << "\" src=\"data:image/png;base64," << base64(u.map.png) << "\"></td></tr>\n";
        } else if (maps == map_place::beside && !u.map.key.empty()) {
            // Fetched and decoded only near the view; its size is known
            // before, so that nothing moves when it comes.
            std::string name = map_file_name(u.map.key);
            if (beside)
                beside->push_back({name, &u.map.png});
            o << "<tr class=\"map\"><td></td><td colspan=\"" << COLUMNS - 1
              << "\"><img loading=\"lazy\" decoding=\"async\" width=\"" << u.map.width << "\" height=\""
              << u.map.height << "\" alt=\"map of " << html_escape(unit_name(s, u)) << "\" src=\"" << name
              << "\"></td></tr>\n";
        }
        o << "</tbody>\n";
    }
}

// Name lengths of map files: the key's 32 hex digits, or the row number (at least 5 digits) and 16
// hex digits of earlier names.
const size_t KEY_DIGITS = 32, ROW_DIGITS = 5, OLD_HASH_DIGITS = 16;

// Only lowercase hex digits count; callers check the length first, so every index read lies inside
// the text.
bool hex_digits(const std::string &text, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
            return false;
    return true;
}

} // namespace

const char *const MAPS_FOLDER = "maps";

// The path is relative, so the page finds its maps only in a "maps" folder next to it.
std::string map_file_name(const std::string &key)
{
    return std::string(MAPS_FOLDER) + "/" + key + ".png";
}

// Takes a bare file name, not a path. Two forms are accepted: 32 lowercase hex digits + ".png"; or
// "00012-0123456789abcdef.png", where the dash at 5 gives a stem of 5 + 1 + 16 = 22. Uppercase
// digits, fewer than 5 row digits, or any other length fail.
bool is_map_file_name(const std::string &name)
{
    const std::string end = ".png";
    if (name.size() <= end.size() || name.compare(name.size() - end.size(), end.size(), end) != 0)
        return false;
    const size_t stem = name.size() - end.size();
    // hhhh...h.png: the key's 32 digits.
    if (stem == KEY_DIGITS)
        return hex_digits(name, 0, KEY_DIGITS);
    // NNNNN-hhhhhhhhhhhhhhhh.png, as earlier versions named a row's map:
    // theirs too, removed when no page shows them.
    size_t dash = name.find('-');
    if (dash == std::string::npos || dash < ROW_DIGITS || stem != dash + 1 + OLD_HASH_DIGITS)
        return false;
    for (size_t i = 0; i < dash; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return hex_digits(name, dash + 1, OLD_HASH_DIGITS);
}

// Replacing these five characters lets the text sit both inside elements and inside double-quoted
// attributes, as song_rows uses it. Bytes of multi-byte UTF-8 characters are 0x80 or above and
// pass through unchanged.
std::string html_escape(const std::string &text)
{
    std::string out;
    for (char c : utf8_replaced(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control characters are no text for a page.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
                out += "\xef\xbf\xbd";
            else
                out += c;
        }
    }
    return out;
}

// Images come from data URIs when maps are embedded, and only from the page's own origin when they
// sit beside it; the inline style and script need 'unsafe-inline'. The "would be written" or
// "written" card and the "refused" card appear only with --apply. The table is left open for the
// rows, and report_page_end closes it.
std::string report_page_top(const thresholds &th, const summary &sum, bool applying,
                            const offset_columns &columns, map_place maps)
{
    bool beside = maps == map_place::beside;
    std::ostringstream o;
    // The maps beside the page are its only images from outside it: from
    // its own place ('self'), nothing else.
    o << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src "
      << (beside ? "'self'" : "data:")
      << "; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>syncprobe: "
      << sum.timings << (sum.timings == 1 ? " chart timing" : " chart timings") << "</title>\n<style>"
      << STYLE << (beside ? FIXED_LAYOUT : "") << "</style></head>\n<body>\n<h1>syncprobe report</h1>\n<section class=\"summary\">\n"
      << "<div class=\"cards\">" << card("songs", sum.songs) << card("timings", sum.timings)
      << card("measured", sum.measured) << card("failed", sum.failed, "bad")
      << card("need a change", sum.need_change) << card("in sync", sum.in_sync);
    if (applying)
        o << (sum.dry_run ? card("would be written", sum.would_apply) : card("written", sum.applied))
          << card("refused", sum.refused, "warn");
    o << "</div>\n";
    std::ostringstream closing;
    print_run_summary(closing, sum, th, applying);
    // A single pack shows its paragraphs, the closing lines and the run's histogram. With several
    // packs, each gets a heading, paragraphs and a histogram of its own shifts, and the closing
    // lines come once, at the end.
    if (sum.packs.empty()) {
        o << pack_paragraphs(sum, th) << html_paragraphs(closing.str()) << histogram(sum.shifts, th);
    } else {
        // Each pack against its own target, with the shifts of its own.
        for (const pack_summary &p : sum.packs)
            o << "<h2>Pack " << html_escape(p.pack) << "</h2>\n"
              << pack_paragraphs(p, th) << histogram(p.shifts, th);
        o << html_paragraphs(closing.str());
    }
    o << "</section>\n";
    o << "<table id=\"timings\">";
    if (beside)
        o << FIXED_COLUMNS;
    // Only shift and strength are sortable; their data-sort names match the data-shift and
    // data-strength attributes on each `<tbody>`.
    o << "<thead><tr><th>status</th><th>song</th><th>music</th>"
         "<th>" << html_escape(columns.now) << " now</th><th><button type=\"button\" data-sort=\"shift\" data-name=\"shift\" "
         "aria-pressed=\"false\">shift</button></th><th><button type=\"button\" "
         "data-sort=\"strength\" data-name=\"strength\" aria-pressed=\"false\">strength</button>"
         "</th><th>" << html_escape(columns.suggested) << "</th><th>other choices</th><th>spread</th><th>doubt, error, findings</th>"
         "</tr></thead>\n";
    return o.str();
}

// Call once per song, in page order, with the same `order` variable each time, so the rows'
// data-order values stay distinct and ascending.
std::string report_rows(const song_result &song, const thresholds &th, bool applying, int &order,
                        const offset_columns &columns, map_place maps, std::vector<map_file> *beside)
{
    std::ostringstream o;
    song_rows(o, song, th, applying, order, columns.with_unit, maps, beside);
    return o.str();
}

// The script comes after the table, so the table with id "timings" already exists when the script
// runs as the page is read.
std::string report_page_end()
{
    return std::string(
               "</table>\n<p class=\"path\">Shift: how far the music's attacks sit after where the target "
               "wants them (negative: before). Strength: how clearly they gather there (1.00: the "
               "clearest). Spread: where the middle 80 % of the song's 8-beat sections sit. On the maps, "
               "time runs left to right and up is later; the blue line is the chart's beats now, the "
               "orange dashes the choices.</p>\n"
               "<p class=\"path\">To check a chart by ear: <code>syncprobe song.sm --listen "
               "check.ogg</code> writes its song with a tick on every beat where the suggested #OFFSET "
               "puts them (<code>--listen-as-is</code>: where the chart has them now); the ticks should "
               "land on the kicks and snares.</p>\n<script>") +
           SCRIPT + "</script>\n</body></html>\n";
}

// Builds the whole page in memory with the maps embedded. Every timing's chart format goes to
// offset_columns_for, so a run of mixed formats gets unit-carrying cells; the rows then follow in
// song order, with `order` starting at 0.
std::string report_page(const std::vector<song_result> &songs, const thresholds &th,
                        const summary &sum, bool applying)
{
    // The offset columns in the words of the charts' formats.
    std::vector<chart_format> formats;
    for (const song_result &s : songs)
        for (const unit_result &u : s.units)
            formats.push_back(u.unit.format);
    const offset_columns columns = offset_columns_for(formats);
    std::string page = report_page_top(th, sum, applying, columns);
    int order = 0;
    for (const song_result &s : songs)
        page += report_rows(s, th, applying, order, columns);
    return page + report_page_end();
}
