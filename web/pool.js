// Songs measured in several workers at once (worker.js), one song per
// worker at a time, the next song going to whichever worker is free. Every
// worker is given every file (File objects: the browser keeps the bytes, and
// a worker reads only those of the song it measures), plans the same songs,
// and measures those it is handed; the page hears of each song as it is
// done, with its place in the plan, so that it shows the songs in the
// program's order whatever order they finish in. When all are done, one
// worker sums up the run from what each song adds to it.
//
// Checking a song by ear goes to the worker that measured it, which still
// holds what it measured (and reads the song's files again); an #OFFSET set
// by ear changes what the song adds to the run, so the run is summed up
// again from the songs' tallies, this one's new. A pack's map is drawn when
// the page opens it, by the worker that measured its song: that worker
// keeps the map's raster and what its labels say.
//
// A worker that stops is put back by a new one, however it stops: an error
// it did not catch, the module stopping in the middle of a call, an answer
// that cannot be read, or the browser ending it without a word (the lock it
// holds while it lives is then free); the song it was measuring gets a row
// that says so, and a question of the player it had not answered an answer
// that says so.
//
// The pool speaks to the page in the messages one worker used to: 'ready',
// 'plan', 'measuring', 'song', 'report', 'fixed', 'error', and for checking
// by ear 'listening', 'ticks' and 'by_ear', and 'map' for a map opened.
'use strict';

// What one worker may take: its module starts at 256 MiB (web/CMakeLists.txt)
// and grows with a long song's samples; 512 MiB leaves room for a song of
// ten minutes or so.
const WORKER_MIB = 512;

// One worker per core the browser reports, as many as half the computer's
// memory holds (navigator.deviceMemory, in GiB as the browser rounds it; 4
// where it does not say), and never more than ?workers=N in the page's
// address asks for.
function poolSize() {
  const cores = navigator.hardwareConcurrency || 1;
  const memoryGiB = navigator.deviceMemory || 4;
  const byMemory = Math.floor(memoryGiB * 1024 / 2 / WORKER_MIB);
  const asked = Number(new URLSearchParams(location.search).get('workers'));
  return Math.max(1, Math.min(Number.isInteger(asked) && asked > 0 ? asked : cores, byMemory));
}

class SongPool {
  // `emit(message)` hears what the workers found.
  constructor(size, emit) {
    this.emit = emit;
    this.run = 0;       // the current run; older runs' answers are dropped
    this.job = null;    // what the current run waits for
    this.measured = 0;  // the run that measured the songs shown
    this.owners = [];   // per song of that run: the worker that measured it
    this.tallies = [];  // per song of that run: what it adds to the summary
    this.ears = [];     // songs set by ear, in order, waiting for the summary
    this.given = null;  // the files and settings of the current run, for a worker put in
    this.started = new WeakSet(); // the workers whose module is ready
    this.memory = new Array(size).fill(0); // each worker's module memory at its peak, in bytes
    this.waitingReady = size;
    this.asked = new Map(); // per worker: the questions for the player it has not answered, in order
    this.workers = [];
    for (let i = 0; i < size; i++) this.workers.push(this.hire());
  }

  hire() {
    const w = new Worker('worker.js');
    w.onmessage = (e) => this.heard(w, e.data);
    // An error the worker did not catch: it may hold a song forever.
    w.onerror = (e) => { e.preventDefault(); this.replace(w, e.message || 'the worker stopped'); };
    // An answer that could not be read is one the pool waits for forever.
    w.onmessageerror = () => this.replace(w, 'its answer could not be read');
    this.asked.set(w, []);
    return w;
  }

  get size() { return this.workers.length; }

  // Measures `files` ([{path, file}]) with the sync target `bias`, with the
  // measurements kept in this browser for the module's build `kept` (null:
  // none kept, kept.js).
  measure(files, bias, kept) {
    this.given = { type: 'files', files, bias, kept };
    this.start(this.given);
  }

  // Measures the same files again with another sync target.
  remeasure(bias, kept) {
    this.given = { ...this.given, bias, kept };
    this.start({ type: 'bias', bias, kept });
  }

  // Puts a new worker in the place of `w`, which stopped (`why`): the song
  // it was measuring gets a row that says so, and the run goes on. Songs it
  // measured before can no longer be checked by ear.
  replace(w, why) {
    const place = this.workers.indexOf(w);
    if (place < 0) return;
    // One that never started would stop again in its place.
    if (!this.started.has(w)) { this.failed('The measuring could not start: ' + why); return; }
    w.terminate();
    // The player's questions it had not answered are answered for it.
    for (const question of this.asked.get(w)) this.unanswered(question, 'its worker stopped: ' + why);
    this.asked.delete(w);
    const fresh = this.hire();
    this.workers[place] = fresh;
    this.owners = this.owners.map((o) => (o === w ? null : o));
    const job = this.job;
    if (job && job.kind === 'fix') this.failed('The measuring stopped while writing the fixes: ' + why);
    // The new worker is given the files and plans the songs as the others
    // did (for the next run too, which may only change the sync target).
    if (this.given) fresh.postMessage({ ...this.given, run: this.run });
    if (!job || job.kind !== 'measure') return;
    const index = job.current.get(w);
    job.current.delete(w);
    if (index !== undefined)
      fresh.postMessage({ type: 'failed', index, why: 'the browser stopped measuring it: ' + why, run: this.run });
    if (job.reporter === w) this.report(); // the summary it was making is asked for again
  }

  // Writes the #OFFSETs the last run would write: each worker rewrites the
  // simfiles of the songs it measured.
  fix() {
    const run = ++this.run;
    this.job = { kind: 'fix', answers: new Array(this.size).fill(null), left: this.size };
    this.workers.forEach((w) => w.postMessage({ type: 'fix', run }));
  }

  // Asks the worker that measured song `message.song` to open one of its
  // timings for listening ('listen'), place its ticks ('ticks') or set its
  // #OFFSET by ear ('ear').
  listen(message) {
    const w = this.owners[message.song];
    if (!w) { // its worker stopped since
      this.unanswered(message, 'its measurement is no longer held: give the files again to ' +
        (message.type === 'map' ? 'see its map' : 'listen to it'));
      return;
    }
    this.asked.get(w).push(message);
    w.postMessage({ ...message, run: this.measured });
  }

  // Asks the worker that measured song `song` to draw the map of its timing
  // `timing` ('map', answered as the player's questions are).
  map(song, timing) { this.listen({ type: 'map', song, timing }); }

  // The answer to the player's question `q` ('listen', 'ticks' or 'ear'),
  // or to a map asked for, when it cannot have one, for `why`: the player
  // (or the map's row) shows it.
  unanswered(q, why) {
    const about = { song: q.song, timing: q.timing };
    this.emit(q.type === 'map' ? { type: 'map', ...about, png: null, error: why }
      : q.type === 'listen' ? { type: 'listening', ...about, info: { error: why }, samples: null }
      : q.type === 'ticks' ? { type: 'ticks', ...about, offset: q.offset, ticks: { error: why } }
        : { type: 'by_ear', ...about, doc: { error: why } });
  }

  start(message) {
    const run = ++this.run;
    this.measured = run;
    this.owners = [];
    this.tallies = [];
    this.ears = [];
    // `current`: the song each worker is measuring; `reporter`: the worker
    // summing the run up.
    this.job = { kind: 'measure', items: null, next: 0, done: 0, tallies: null, planned: 0,
      current: new Map(), reporter: null };
    this.workers.forEach((w) => w.postMessage({ ...message, run }));
  }

  // The next song to the worker, if any is left.
  give(w) {
    const job = this.job;
    if (job.next >= job.items.length || job.current.has(w)) return;
    const index = job.next++;
    job.current.set(w, index);
    this.owners[index] = w;
    this.emit({ type: 'measuring', index, path: job.items[index] });
    w.postMessage({ type: 'measure', index, run: this.run });
  }

  failed(text) {
    if (!this.job) return;
    this.job = null;
    this.emit({ type: 'error', message: text });
  }

  heard(w, m) {
    if (m.type === 'alive') {
      if (!navigator.locks) return;
      // Granted once the worker no longer holds it: it ended. One the pool
      // stopped itself is no longer among its workers.
      navigator.locks.request(m.lock, () => this.replace(w, 'ended by the browser without a word'));
      return;
    }
    if (m.type === 'ready') {
      this.started.add(w);
      if (--this.waitingReady === 0) this.emit({ type: 'ready' });
      return;
    }
    if (m.type === 'crashed') { // whichever run it was in: the worker is of no more use
      this.replace(w, m.message);
      return;
    }
    if (m.ear === 'listen' && this.asked.has(w)) this.asked.get(w).shift(); // each question has one answer
    if (m.ear) { // checking by ear ('listen'), or the run summed up again after it ('summary')
      if (m.run === this.measured) this.heardByEar(m);
      return;
    }
    if (m.run !== this.run || !this.job) return; // an older run's
    const job = this.job;
    if (m.type === 'error') {
      this.failed(m.message);
    } else if (m.type === 'plan') {
      if (!job.items) {
        job.items = m.items;
        job.tallies = new Array(m.items.length).fill(null);
        this.tallies = job.tallies;
        this.emit({ type: 'plan', items: m.items, single: m.single, columns: m.columns });
      } else if (JSON.stringify(job.items) !== JSON.stringify(m.items)) {
        this.failed('The workers planned different songs.');
        return;
      }
      job.planned++;
      if (job.items.length === 0 && job.planned === this.size) this.report();
      else this.give(w);
    } else if (m.type === 'song') {
      if (job.current.get(w) === m.index) job.current.delete(w);
      const place = this.workers.indexOf(w);
      if (m.memory > this.memory[place]) this.memory[place] = m.memory;
      job.tallies[m.index] = m.tally;
      job.done++;
      this.emit({ type: 'song', index: m.index, doc: m.doc });
      if (job.done === job.items.length) this.report();
      else this.give(w);
    } else if (m.type === 'report') {
      this.job = null;
      this.emit({ type: 'report', doc: m.doc });
    } else if (m.type === 'fixed') {
      job.answers[this.workers.indexOf(w)] = m;
      if (--job.left > 0) return;
      this.job = null;
      const error = job.answers.map((a) => a.error).find(Boolean);
      const files = job.answers.flatMap((a) => a.files)
        .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
      // Notes in the order of the songs, as one worker gives them.
      const order = new Map((this.lastItems || []).map((p, i) => [p, i]));
      const notes = job.answers.flatMap((a) => a.notes)
        .map((n, i) => ({ n, i })).sort((a, b) => (order.get(a.n.path) - order.get(b.n.path)) || a.i - b.i)
        .map((x) => x.n);
      this.emit({ type: 'fixed', files, notes, error });
    }
  }

  // The answers for the player; a song set by ear is shown with the run
  // summed up again, or, while songs are still being measured, without
  // (the run's summary, when it comes, has the song's new tally).
  heardByEar(m) {
    if (m.type === 'by_ear' && !m.doc.error) {
      this.tallies[m.song] = m.tally;
      delete m.tally;
      if (!(this.job && this.job.kind === 'measure')) {
        this.ears.push(m);
        this.workers[0].postMessage({ type: 'report', tallies: this.tallies, run: this.measured, ear: true });
        return;
      }
      m.report = null;
    } else if (m.type === 'report') {
      const ear = this.ears.shift();
      if (!ear) return;
      ear.report = m.doc;
      m = ear;
    } else if (m.type === 'error') { // the summing up failed, or checking by ear
      const ear = m.ear === 'summary' ? this.ears.shift() : null;
      if (ear) m = { ...ear, doc: { error: m.message } };
    }
    delete m.run;
    delete m.ear;
    this.emit(m);
  }

  // Every song is in: one worker sums up the run from the songs' tallies.
  report() {
    this.lastItems = this.job.items;
    this.job.reporter = this.workers[0];
    this.workers[0].postMessage({ type: 'report', tallies: this.job.tallies, run: this.run });
  }
}
