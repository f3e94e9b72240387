// What the page says of each game's files, and of a music file given alone.
// The words for a chart's offset and its fix are the program's (the
// workers' JSON: "offset_name", the advice, the decision's note); these
// are the page's own words for what "Fix" downloads.
'use strict';

// Per format of the program's --json ("format"): the file "Fix" corrects,
// what changes in it, and how the timing's detail leads in to the
// decision's note (a value changed, or every time in the file moved).
const FIX_FILES = {
  sm: { file: 'the simfile', change: 'with only its #OFFSET changed', what: '#OFFSET', verb: 'Fix changes' },
  ssc: { file: 'the simfile', change: 'with only its #OFFSET changed', what: '#OFFSET', verb: 'Fix changes' },
  osu: { file: 'the .osu file', change: 'with every time in it moved by the same amount',
    what: 'every time of an .osu moved', verb: 'Fix writes' },
  quaver: { file: 'the .qua file', change: 'with every time in it moved by the same amount',
    what: 'every time of a .qua moved', verb: 'Fix writes' },
  ultrastar: { file: 'the UltraStar .txt file', change: 'with only its #GAP changed', what: '#GAP',
    verb: 'Fix changes' },
  guitar: { file: 'song.ini', change: 'with only its delay changed', what: 'song.ini delay', verb: 'Fix changes' },
};
const fixFile = (format) => FIX_FILES[format] || FIX_FILES.sm;

// The timings "Fix" would write, over every song shown.
function timingsToFix(songs) {
  return songs.filter(Boolean).flatMap((s) => s.timings)
    .filter((t) => t.apply && t.apply.state === 'would_apply');
}

// The new simfiles started from a music file's tempo, over every song shown.
function newCharts(songs) {
  return songs.filter((s) => s && s.new_chart && s.new_chart.written).map((s) => s.new_chart.path);
}

const baseName = (p) => p.split('/').pop();

// What "Fix" downloads, beside it: `would` charts to correct (and the new
// simfiles of music files given alone), for one song or a pack.
function fixDownloadWords(songs, would, single) {
  const started = newCharts(songs);
  if (started.length && !would) {
    const what = single ? baseName(started[0]) + ', a new simfile'
      : 'syncprobe-fixed.zip: ' + count(started.length, 'new simfile', 'new simfiles');
    return 'Downloads ' + what + ' started from the tempo found: its #MUSIC, #TITLE and #ARTIST, ' +
      '#OFFSET and #BPMS, and no notes yet, to open in an editor. ' +
      (single ? 'Put it in the music\'s folder.' : 'Unpack it over the music\'s folders.');
  }
  if (!would) return 'Nothing to change.';
  const formats = [...new Set(timingsToFix(songs).map((t) => t.format))];
  if (single) {
    const f = fixFile(formats[0]);
    return 'Downloads a corrected copy of ' + f.file + ', ' + f.change + '. ' +
      'Your own file is not changed: put the download in the song\'s folder in place of it.';
  }
  const simfiles = formats.every((f) => fixFile(f).file === 'the simfile');
  const changes = simfiles ? 'with only the #OFFSET changed'
    : 'each changed only in its timing (' + [...new Set(formats.map((f) => fixFile(f).what))].join(', ') + ')';
  return 'Downloads syncprobe-fixed.zip: the ' + fixedFilesWords(would, simfiles) + ', in their folders ' +
    'as in the pack, ' + changes + '. Your own files are not changed: unpack the zip over the pack\'s ' +
    'folder to replace them.';
}

function fixedFilesWords(n, simfiles) {
  return simfiles ? count(n, 'corrected simfile', 'corrected simfiles')
    : count(n, 'corrected chart file', 'corrected chart files');
}

// What the page says once "Fix" has downloaded `files` ([{path}]).
function downloadedWords(songs, files) {
  const started = new Set(newCharts(songs));
  if (files.every((f) => started.has(f.path))) {
    return files.length === 1
      ? 'Downloaded ' + baseName(files[0].path) + '. Put it in the music\'s folder and open it in an editor.'
      : 'Downloaded syncprobe-fixed.zip with ' + count(files.length, 'new simfile', 'new simfiles') +
        '. Unpack it over the music\'s folders and open them in an editor.';
  }
  if (files.length === 1)
    return 'Downloaded ' + baseName(files[0].path) + '. Your file is unchanged until you put the download in its place.';
  const simfiles = timingsToFix(songs).every((t) => fixFile(t.format).file === 'the simfile');
  return 'Downloaded syncprobe-fixed.zip with ' + fixedFilesWords(files.length, simfiles) +
    '. Your files are unchanged until you unpack it over the pack\'s folder.';
}

// The pack table's offset columns as the program heads its table, from the
// plan's "columns": for the charts of one game, its own name for the offset
// ("#OFFSET", "first red line", "song.ini delay"); for several games
// "offset", each cell then with its unit ("-0.480 s", "480 ms").
const offsetHead = (columns) => columns.now;
function offsetCell(columns, t, text) {
  return columns.with_unit ? text + ' ' + t.offset_unit : text;
}
// What a song off the beats needs, in the same words: "a new #GAP".
const newOffsetWords = (columns) => 'a new ' + columns.now;

// What failed in a song, each "path (why)", as the program fails a run for
// it: it cannot be read, a timing could not be measured, or its music
// given alone has no tempo or no new simfile.
function songFailures(s) {
  if (s.error) return [s.path + ' (' + s.error + ')'];
  if (s.tempo && !s.tempo.found) return [s.path + ' (' + s.tempo.reason + ')'];
  const failed = s.timings.filter((t) => !t.measured)
    .map((t) => s.path + (t.label ? ' [' + t.label + ']' : '') + ' (' + t.error + ')');
  if (s.new_chart && !s.new_chart.written) failed.push(s.path + ' (no new simfile: ' + s.new_chart.error + ')');
  return failed;
}

// A music file given alone: the tempo found from it, in the program's lines
// (the tempo and how sure, the related tempos, the first beat and the bar,
// the #OFFSET and #BPMS to start a chart with), or why there is none.
function tempoDetail(s) {
  if (!s.tempo_lines) return null;
  const [first, ...rest] = s.tempo_lines;
  const box = el('div', { className: 'tempo' }, el('h3', { textContent: 'Tempo from the music' }),
    el('p', { className: 'tempo-first', textContent: first }),
    ...rest.map((line) => el('p', { textContent: line })));
  if (s.new_chart && !s.new_chart.written)
    box.append(el('p', { className: 'doubt', textContent: 'No new simfile: ' + s.new_chart.error + '.' }));
  return box;
}

// Where a timing's offset comes from, for its detail: the chart's, or for a
// music file alone the grid of the tempo found.
function offsetSource(s, t) {
  const name = t.offset_name || '#OFFSET';
  return (s.tempo_lines ? 'on the tempo found: ' : 'current ') + name + ' ' + t.offset_text;
}

// Why a song has no timing to show: it cannot be read, or for a music file
// alone, why no tempo was found.
function songProblem(s) {
  return s.error || (s.tempo && s.tempo.reason) || '';
}
