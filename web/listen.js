// Checking by ear: a timing's music, as it was measured (the worker's
// WebAssembly decodes it again and hands over the samples), played with a
// short tick on every beat through WebAudio, as `--listen` writes it.
// The ticks are one buffer as long as the music, started together with it
// on the audio clock, so each tick sits on its sample; moving the ticks
// (another #OFFSET) swaps that buffer at a moment of the audio clock while
// the music plays on. The beats and the ticks' sound are the program's
// (the worker's); this only mixes and plays them.
'use strict';

const LATER = 'later', EARLIER = 'earlier';

const player = {
  ctx: null,        // the AudioContext, made on the first play (browsers want a click first)
  open: null,       // the timing open: { song, timing, info, samples, music, ticks, tickBuffer }
  asFix: true,      // "with the fix" (else "as the chart is")
  nudges: new Map(), // 'song/timing' -> ms the ticks were moved by ear from the suggestion
  loop: null,       // { first, last } samples of the stretch looped, or null
  loopBeats: 4,
  nodes: null,      // what plays: { music, ticks, startedAt (audio clock), from (s in the song) }
  waiting: null,    // a play asked for before the music came
  pendingLoop: null, // a click on a map before its music came
};

const key = (song, timing) => song + '/' + timing;
const nudgeOf = (song, timing) => player.nudges.get(key(song, timing)) || 0;

// ---- the offsets ----------------------------------------------------------

// The #OFFSET "with the fix" follows: the suggested one moved by ear, or,
// for a timing that could not be measured, the chart's moved by ear.
function fixOffset(o) {
  const base = o.info.suggested ? o.info.suggested.offset : o.info.chart_offset;
  return base - nudgeOf(o.song, o.timing) / 1000;
}

function heardOffset(o) { return player.asFix ? fixOffset(o) : o.info.chart_offset; }

// ---- the workers' side ----------------------------------------------------

// Each song's questions go to the worker that measured it (pool.js).
function listenAsk(message) { pool.listen(message); }

// The workers' answers for the player; false for any other message.
function listenMessage(m) {
  if (m.type === 'listening') {
    opened(m);
    return true;
  }
  if (m.type === 'ticks') {
    const o = player.open;
    if (o && o.song === m.song && o.timing === m.timing && m.offset === heardOffset(o)) {
      if (m.ticks.error) { listenStatus(m.ticks.error, true); return true; }
      o.ticks = m.ticks;
      o.ticksOffset = m.offset;
      o.tickBuffer = tickBuffer(o);
      if (player.pendingLoop) {
        const aim = player.pendingLoop;
        player.pendingLoop = null;
        player.waiting = null;
        loopAround(aim);
      } else if (player.waiting) {
        ticksReady();
      } else {
        retick();
      }
      showPlayer();
    }
    return true;
  }
  if (m.type === 'by_ear') {
    if (m.doc.error) { listenStatus(m.doc.error, true); return true; }
    const old = songs[m.song];
    const now = m.doc.songs[0];
    if (old) now.timings.forEach((t, k) => { if (old.timings[k] && old.timings[k].map_png) t.map_png = old.timings[k].map_png; });
    songs[m.song] = now;
    // The maps open in the song's rows stay open.
    const mapKey = (box) => key(box.dataset.song, box.dataset.timing);
    const open = new Set([...document.querySelectorAll('#songs details.map[open]')].map(mapKey));
    renderSong(m.song);
    for (const box of document.querySelectorAll('#songs details.map'))
      if (open.has(mapKey(box))) box.open = true;
    if (m.report) showSummary(m.report); // else the run's summary is still to come
    showPlayer();
    return true;
  }
  return false;
}

// Forgets the timing open and every nudge: the songs were measured again.
function listenForget() {
  stop();
  player.open = null;
  player.nudges.clear();
  player.loop = null;
  player.waiting = null;
  player.pendingLoop = null;
  showPlayer();
}

// ---- building the sound ---------------------------------------------------

function monoBuffer(data, rate) {
  const b = new AudioBuffer({ numberOfChannels: 1, length: Math.max(1, data.length), sampleRate: rate });
  b.copyToChannel(data, 0);
  return b;
}

// The ticks alone, as long as the music: each tick from its sample on, at
// its loudness, cut where the next one starts (as --listen mixes them).
function tickTrack(o) {
  const { info } = o;
  const out = new Float32Array(info.samples);
  const { at, accent } = o.ticks;
  for (let k = 0; k < at.length; k++) {
    const shape = accent[k] ? info.tick_accent : info.tick_beat;
    const peak = accent[k] ? info.accent_peak : info.beat_peak;
    const stop = Math.min(at[k] + shape.length, k + 1 < at.length ? at[k + 1] : Infinity, out.length);
    for (let i = at[k]; i < stop; i++) out[i] = peak * shape[i - at[k]];
  }
  return out;
}

function tickBuffer(o) { return monoBuffer(tickTrack(o), o.info.rate); }

// The music and the ticks started together at `when` on `ctx`'s clock,
// from `from` seconds into the song (looping the chosen stretch, if any).
function startNodes(ctx, when, from, only) {
  const o = player.open;
  const made = {};
  const loop = (node) => {
    if (!player.loop) return;
    node.loop = true;
    node.loopStart = player.loop.first / o.info.rate;
    node.loopEnd = player.loop.last / o.info.rate;
  };
  if (only !== 'ticks') {
    const gain = ctx.createGain();
    gain.gain.value = o.info.music_gain;
    gain.connect(ctx.destination);
    made.music = ctx.createBufferSource();
    made.music.buffer = o.music;
    loop(made.music);
    made.music.connect(gain);
    made.music.start(when, from);
  }
  made.ticks = ctx.createBufferSource();
  made.ticks.buffer = o.tickBuffer;
  loop(made.ticks);
  made.ticks.connect(ctx.destination);
  made.ticks.start(when, from);
  return made;
}

// What the player plays from `from` seconds, `seconds` long, rendered
// through an OfflineAudioContext at the song's rate (two channels, as
// played): the same nodes as playing, for checking what is heard.
async function renderOffline(from, seconds) {
  const o = player.open;
  const ctx = new OfflineAudioContext(2, Math.round(seconds * o.info.rate), o.info.rate);
  startNodes(ctx, 0, from);
  const out = await ctx.startRendering();
  return [out.getChannelData(0), out.getChannelData(1)];
}

// ---- playing --------------------------------------------------------------

// Where in the song (s) the music is at `t` on the audio clock.
function songTime(t) {
  const n = player.nodes;
  const rate = player.open.info.rate;
  let at = n.from + (t - n.startedAt);
  if (player.loop) {
    const a = player.loop.first / rate, b = player.loop.last / rate;
    if (at >= b) at = a + ((at - a) % (b - a));
  }
  return at;
}

// Made on a click: a browser lets only a page the user acted on make sound.
function audioContext() {
  if (!player.ctx) player.ctx = new AudioContext();
  player.ctx.resume();
  return player.ctx;
}

function play(from) {
  const o = player.open;
  if (!o || !o.tickBuffer) return;
  audioContext();
  stop();
  const start = player.loop ? player.loop.first / o.info.rate : from || 0;
  const when = player.ctx.currentTime + 0.05;
  player.nodes = { ...startNodes(player.ctx, when, start), startedAt: when, from: start };
  const music = player.nodes.music;
  music.onended = () => { if (player.nodes && player.nodes.music === music) { player.nodes = null; showPlayer(); } };
  showPlayer();
}

function stop() {
  const n = player.nodes;
  player.nodes = null;
  if (n) for (const node of [n.music, n.ticks]) try { node.stop(); } catch (_) { /* not started */ }
  showPlayer();
}

// The ticks moved while the music plays: the new ones take over at one
// moment of the audio clock, from where the music is then.
function retick() {
  const n = player.nodes;
  if (!n || !player.ctx) return;
  const when = player.ctx.currentTime + 0.03;
  const at = songTime(when);
  try { n.ticks.stop(when); } catch (_) { /* ended */ }
  const made = startNodes(player.ctx, when, at, 'ticks');
  n.ticks = made.ticks;
}

// ---- what the user does ---------------------------------------------------

function listenTo(song, timing, from) {
  audioContext();
  const o = player.open;
  if (o && o.song === song && o.timing === timing && !o.error) {
    if (o.tickBuffer) play(from);
    else player.waiting = { from };
    return;
  }
  stop();
  player.open = { song, timing, info: null };
  player.loop = null;
  player.waiting = { from };
  listenStatus('Decoding the music…');
  showPlayer();
  listenAsk({ type: 'listen', song, timing });
}

function opened(m) {
  const o = player.open;
  if (!o || o.song !== m.song || o.timing !== m.timing) return;
  if (m.info.error) {
    o.error = true;
    player.waiting = null;
    player.pendingLoop = null;
    showPlayer();
    listenStatus('Cannot play ' + songName(m.song, m.timing) + ': ' + m.info.error, true);
    return;
  }
  o.info = m.info;
  o.samples = m.samples;
  o.music = monoBuffer(m.samples, m.info.rate);
  listenStatus('');
  askTicks();
  showPlayer();
}

function askTicks() {
  const o = player.open;
  listenAsk({ type: 'ticks', song: o.song, timing: o.timing, offset: heardOffset(o) });
}

// After the ticks came: a play that waited for them starts.
function ticksReady() {
  if (player.waiting && player.open && player.open.tickBuffer) {
    const { from } = player.waiting;
    player.waiting = null;
    play(from);
  }
}

function nudge(way) {
  const o = player.open;
  if (!o || !o.info) return;
  const k = key(o.song, o.timing);
  // Ticks later: the beats heard later, a smaller #OFFSET.
  player.nudges.set(k, nudgeOf(o.song, o.timing) + (way === LATER ? 1 : -1));
  player.asFix = true;
  moved(o);
}

function backToSuggestion() {
  const o = player.open;
  if (!o || !o.info) return;
  player.nudges.delete(key(o.song, o.timing));
  moved(o);
}

// The #OFFSET "with the fix" changed: new ticks, and what Fix writes follows.
function moved(o) {
  askTicks();
  if (o.info.suggested && o.info.writes) {
    const ms = nudgeOf(o.song, o.timing);
    listenAsk({ type: 'ear', song: o.song, timing: o.timing, offset: ms ? fixOffset(o) : null });
  }
  showPlayer();
}

function setMode(asFix) {
  player.asFix = asFix;
  if (player.open && player.open.info) askTicks();
  showPlayer();
}

// A click on a map: loop the beats around that moment.
function mapClicked(img, event) {
  const song = Number(img.dataset.song), timing = Number(img.dataset.timing);
  const o = player.open;
  const rect = img.getBoundingClientRect();
  const x = (event.clientX - rect.left) * (img.naturalWidth / rect.width);
  const aim = { x };
  if (!o || o.song !== song || o.timing !== timing || !o.info) {
    if (o && o.song === song && o.timing === timing && !o.error) { player.pendingLoop = aim; return; }
    player.pendingLoop = aim;
    listenTo(song, timing, 0);
    return;
  }
  loopAround(aim);
}

// The loop of `loopBeats` beats around a point of the map: from the beat
// half of them before the click to as many after.
function loopAround(aim) {
  const o = player.open;
  const map = o.info.map;
  if (!map || !o.ticks || !o.ticks.at.length) return;
  const seconds = Math.max(0, (aim.x - map.raster_x) / map.raster_width) * map.seconds;
  const at = o.ticks.at;
  const clicked = Math.round(seconds * o.info.rate);
  let j = at.findIndex((s) => s >= clicked);
  if (j < 0) j = at.length - 1;
  const half = player.loopBeats / 2;
  const first = Math.max(0, Math.min(j - half, at.length - 1 - player.loopBeats));
  const last = first + player.loopBeats;
  if (last >= at.length) return; // fewer beats than a loop
  player.loop = { first: at[first], last: at[last] };
  play();
}

function songName(song, timing) {
  const s = songs[song];
  if (!s) return '';
  const t = s.timings[timing];
  return s.path + (t && t.label ? ' [' + t.label + ']' : '');
}

// ---- showing it -----------------------------------------------------------

function listenStatus(text, error) {
  const e = $('listen-status');
  e.textContent = text || '';
  e.className = error ? 'error' : 'note';
}

const clock = (s) => Math.floor(s / 60) + ':' + (s % 60).toFixed(1).padStart(4, '0');

// The #OFFSET as the page shows it, in ms to the chart's or the suggestion.
function offsetWords(o) {
  const ms = nudgeOf(o.song, o.timing);
  const suggested = o.info.suggested;
  const fix = fixOffset(o).toFixed(4);
  const name = o.info.offset_name;
  if (!ms) return suggested ? 'the suggested ' + name + ' ' + suggested.offset_text
    : 'not measured: no suggested ' + name + ', the chart\'s ' + o.info.chart_offset_text;
  const way = ms > 0 ? LATER : EARLIER;
  const from = suggested ? 'the suggestion ' + suggested.offset_text : 'the chart\'s ' + o.info.chart_offset_text;
  const t = songs[o.song] && songs[o.song].timings[o.timing];
  const text = t && t.by_ear ? t.by_ear.offset_text : fix;
  return name + ' ' + text + ', set by ear: the ticks ' + Math.abs(ms) + ' ms ' + way + ' than ' + from +
    (!suggested ? ' (not measured: Fix does not write it; put it in the chart yourself)'
      : !o.info.writes ? ' (the new simfile holds the one found: put this one in it yourself)' : '');
}

function showPlayer() {
  const box = $('listen');
  if (!box) return;
  const o = player.open;
  box.hidden = !o;
  if (!o) return;
  $('listen-name').textContent = songName(o.song, o.timing);
  const ready = Boolean(o.info && o.tickBuffer);
  $('listen-play').disabled = !ready;
  $('listen-play').textContent = player.nodes ? '■ Stop' : '▶ Play';
  for (const id of ['listen-earlier', 'listen-later', 'listen-chart', 'listen-fix', 'listen-reset'])
    $(id).disabled = !o.info;
  if (!o.info) return;
  $('listen-chart').checked = !player.asFix;
  $('listen-fix').checked = player.asFix;
  $('listen-chart-offset').textContent = o.info.offset_name + ' ' + o.info.chart_offset_text;
  $('listen-fix-offset').textContent = offsetWords(o);
  $('listen-reset').disabled = !nudgeOf(o.song, o.timing);
  $('listen-reset').textContent = o.info.suggested ? 'back to the suggestion' : 'back to the chart\'s';
  $('listen-loop').textContent = player.loop
    ? 'Looping ' + player.loopBeats + ' beats, ' + clock(player.loop.first / o.info.rate) + ' to ' +
      clock(player.loop.last / o.info.rate) + '.'
    : o.info.map ? 'Click the map to loop ' + player.loopBeats + ' beats there.' : '';
  $('listen-whole').hidden = !player.loop;
}

// The row's button: opens the player on this timing and plays it.
function listenButton(song, timing) {
  return el('button', { type: 'button', className: 'listen', textContent: '▶ listen',
    title: 'The music with a tick on every beat', onclick: () => listenTo(song, timing, 0) });
}

// The timing's map, clickable for a loop.
function listenMap(img, song, timing) {
  if (!img) return img;
  img.dataset.song = song;
  img.dataset.timing = timing;
  img.title = 'Click to loop the beats there';
  img.classList.add('loopable');
  img.addEventListener('click', (e) => mapClicked(img, e));
  return img;
}

// What Fix writes when the #OFFSET was set by ear, in the timing's detail.
function byEarNote(t) {
  if (!t.by_ear) return null;
  return el('p', { className: 'note by-ear', textContent: 'Set by ear: ' + (t.offset_name || '#OFFSET') + ' ' + t.by_ear.offset_text +
    (t.choices[0] ? ' (the measurement suggests ' + t.choices[0].offset_text + ').' : '.') });
}

// The suggested offset in a pack's row, a cell of its `columns`.
function suggestedText(columns, t, c) {
  if (t.by_ear) return offsetCell(columns, t, t.by_ear.offset_text) + ' (by ear)';
  return c ? offsetCell(columns, t, c.offset_text) : '–';
}

$('listen-play').addEventListener('click', () => (player.nodes ? stop() : (audioContext(), play())));
$('listen-earlier').addEventListener('click', () => nudge(EARLIER));
$('listen-later').addEventListener('click', () => nudge(LATER));
$('listen-reset').addEventListener('click', backToSuggestion);
$('listen-chart').addEventListener('change', () => setMode(false));
$('listen-fix').addEventListener('change', () => setMode(true));
$('listen-beats').addEventListener('change', (e) => { player.loopBeats = Number(e.target.value); showPlayer(); });
$('listen-whole').addEventListener('click', () => { player.loop = null; if (player.nodes) play(); showPlayer(); });

// For the page's tests: what is open and what it renders.
window.syncprobeListen = { player, renderOffline, heardOffset: () => player.open && heardOffset(player.open) };
