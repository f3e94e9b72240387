// The page's cache of measurements: the browser keeps them (IndexedDB, in
// the page's worker), and the module cannot wait for the browser, so the
// worker hands over what it holds for a song's music before the song is
// measured, and takes what was measured afresh after it.
//
// A measurement asks first for its music's length; for music the worker has
// said nothing of, that question throws music_unknown, the worker looks the
// music up and measures the song again. Every music's records come in one
// look-up: a song's charts share their music.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "cache/cache.h"

// Thrown while measuring, for music the worker has not yet looked up.
struct music_unknown {
    music_key key;
};

// What the browser keeps of one music file: its decoded length (NaN when
// not known) and its measurements, each under its key's beats and settings.
struct page_music {
    music_key key;
    double duration = 0;
    std::vector<std::pair<std::string, std::string>> records; // (record key, record bytes)
};

// The record key of a measurement within its music: its beats and settings.
std::string page_record_key(const measurement_key &key);

// The browser holds this music, of `duration` s when known (NaN: not
// known), with the measurements that follow (or nothing: then it is measured
// afresh, without asking again).
void page_cache_know(const music_key &key, double duration);
void page_cache_know_record(const music_key &key, const std::string &record_key, std::string bytes);

// What was measured afresh since the last call, by music, and lets it go.
std::vector<page_music> page_cache_take();

// Forgets everything handed over (between songs: memory stays flat).
void page_cache_clear();
