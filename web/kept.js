// The measurements the page keeps in this browser when the user asks it to
// (IndexedDB, shared by the page and its workers): per music file (its
// bytes' hash and size, and the module's build), its decoded length and the
// measurements of its beats, as the program's cache keeps them (the records
// are the program's own bytes). Judging, the target and the words always run
// afresh on them. Another build's entries are never read, and are dropped
// when a run starts; beyond KEPT_LIMIT bytes, those used longest ago go.
'use strict';

const KEPT_DB = 'syncprobe';
const KEPT_LIMIT = 256 * 1024 * 1024;
// An entry used again is marked as used only when its mark is older than
// this: a re-run of an unchanged pack writes next to nothing.
const KEPT_TOUCH_AFTER_MS = 3600 * 1000;

let keptDb = null;

function keptRequest(r) {
  return new Promise((ok, bad) => { r.onsuccess = () => ok(r.result); r.onerror = () => bad(r.error); });
}

function keptDone(tx) {
  return new Promise((ok, bad) => {
    tx.oncomplete = () => ok();
    tx.onerror = () => bad(tx.error);
    tx.onabort = () => bad(tx.error || new Error('the transaction was cut short'));
  });
}

// The database: "music" holds each music file's entry, "usage" its size
// in bytes and when it was last used (read whole when trimming).
function keptOpen() {
  if (!keptDb) {
    keptDb = new Promise((ok, bad) => {
      const r = indexedDB.open(KEPT_DB, 1);
      r.onupgradeneeded = () => {
        r.result.createObjectStore('music', { keyPath: 'id' });
        r.result.createObjectStore('usage', { keyPath: 'id' });
      };
      r.onsuccess = () => ok(r.result);
      r.onerror = () => bad(r.error);
      r.onblocked = () => bad(new Error('another tab holds an older version of the kept measurements'));
    });
    keptDb.catch(() => { keptDb = null; });
  }
  return keptDb;
}

const keptId = (build, hash, size) => build + ' ' + hash + ' ' + size;

// What is kept for one music file: {duration (null: not known), records:
// [{key, data}]}, or null.
async function keptLookUp(build, hash, size) {
  const db = await keptOpen();
  const id = keptId(build, hash, size);
  const tx = db.transaction(['music', 'usage'], 'readonly');
  const [entry, usage] = await Promise.all([keptRequest(tx.objectStore('music').get(id)),
    keptRequest(tx.objectStore('usage').get(id))]);
  if (entry && usage && Date.now() - usage.used > KEPT_TOUCH_AFTER_MS) {
    const touch = db.transaction('usage', 'readwrite');
    touch.objectStore('usage').put({ ...usage, used: Date.now() });
    keptDone(touch).catch(() => {}); // only the order of dropping is lost
  }
  return entry || null;
}

// Keeps what was measured afresh (web_cache_taken's list, each record with
// its `data`), added to what each music already has.
async function keptStore(build, list) {
  if (!list.length) return;
  const db = await keptOpen();
  const tx = db.transaction(['music', 'usage'], 'readwrite');
  const music = tx.objectStore('music');
  const usage = tx.objectStore('usage');
  for (const m of list) {
    const id = keptId(build, m.hash, m.size);
    music.get(id).onsuccess = (e) => {
      const entry = e.target.result || { id, build, hash: m.hash, size: m.size, duration: null, records: [] };
      if (m.duration != null) entry.duration = m.duration;
      for (const r of m.records) {
        entry.records = entry.records.filter((old) => old.key !== r.key);
        entry.records.push({ key: r.key, data: r.data });
      }
      music.put(entry);
      const bytes = entry.records.reduce((n, r) => n + r.data.byteLength + r.key.length, 100);
      usage.put({ id, bytes, used: Date.now() });
    };
  }
  await keptDone(tx);
}

// Drops the entries of other builds, and those used longest ago beyond
// KEPT_LIMIT bytes.
async function keptTidy(build) {
  const db = await keptOpen();
  const tx = db.transaction(['music', 'usage'], 'readwrite');
  const all = await keptRequest(tx.objectStore('usage').getAll());
  all.sort((a, b) => b.used - a.used);
  let total = 0;
  for (const u of all) {
    if (u.id.startsWith(build + ' ') && (total += u.bytes) <= KEPT_LIMIT) continue;
    tx.objectStore('music').delete(u.id);
    tx.objectStore('usage').delete(u.id);
  }
  await keptDone(tx);
}

// How many music files are kept, and their bytes.
async function keptSize() {
  const db = await keptOpen();
  const tx = db.transaction('usage', 'readonly');
  const all = await keptRequest(tx.objectStore('usage').getAll());
  return { music: all.length, bytes: all.reduce((n, u) => n + u.bytes, 0) };
}

// Forgets every kept measurement.
async function keptClear() {
  const db = await keptOpen();
  const tx = db.transaction(['music', 'usage'], 'readwrite');
  tx.objectStore('music').clear();
  tx.objectStore('usage').clear();
  await keptDone(tx);
}
