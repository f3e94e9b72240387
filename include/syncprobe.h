/*
 * syncprobe: where do a song's attacks fall against a chart's beats?
 *
 * A host hands the library a music file (MP3, Ogg Vorbis, or WAV holding
 * integer PCM, 32-bit float, 4-bit MS ADPCM or MP3), gets back a song handle,
 * measures it against the chart's beat times, reads up to three suggested
 * offsets and may render a map of the attacks as a 24-bit BMP.
 *
 * Conventions, said once:
 *   - Times and offsets are seconds (double); shifts and spreads are
 *     milliseconds (double), positive when the attacks come after the beats.
 *   - Every function accepts a null song and then returns its neutral value:
 *     0, -1, 100 (sp_map_range), NaN, null, or "out of memory" (sp_error).
 *     A null song from sp_decode / sp_decode_file means memory ran out.
 *   - The song owns every pointer it hands out (samples, BMP bytes); never
 *     free them. They stay valid until sp_free (the BMP: until the next map).
 *   - Inputs (file bytes, beat times, paths) are only read during the call.
 *   - Errors are short English texts read with sp_error; never free them.
 *     A song's error text is its own and valid until sp_free of that song.
 *   - Paths are NUL-terminated UTF-8.
 *   - No threads, no locks, nothing global: different songs may be decoded
 *     and measured at the same time, but a song must not be used by two
 *     calls at once.
 */
#ifndef SYNCPROBE_H
#define SYNCPROBE_H

/* The version of this interface. Releases with the same major version keep
 * the functions and their contracts (the shared library's soname carries
 * the major version). */
#define SYNCPROBE_VERSION_MAJOR 0
#define SYNCPROBE_VERSION_MINOR 1
#define SYNCPROBE_VERSION_PATCH 0

#if defined(_WIN32)
#  if defined(SYNCPROBE_BUILD)
#    define SP_API __declspec(dllexport)
#  else
#    define SP_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define SP_API __attribute__((visibility("default")))
#else
#  define SP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The song handle. Its contents are private to the library. */
typedef struct sp_song sp_song;

/* Decodes `length` bytes of a music file; null only when out of memory.
 * The returned song may carry an error (check sp_error). Free with sp_free.
 * When `length` is positive, `bytes` must point to that many readable bytes
 * (a null or short array is undefined behaviour, as with memcpy). */
SP_API sp_song *sp_decode(const void *bytes, int length);

/* Reads and decodes the file at a UTF-8 path; like sp_decode. A file that
 * cannot be opened gives a song whose error is "cannot open the music file". */
SP_API sp_song *sp_decode_file(const char *path);

/* The error of the last failed operation on the song, or null when it
 * succeeded; "out of memory" for a null song. Owned by the song: valid until
 * sp_free of that song, whatever other songs do meanwhile. */
SP_API const char *sp_error(const sp_song *song);

/* Length of the decoded audio in seconds; 0 for a null song or no rate. */
SP_API double sp_duration(const sp_song *song);

/* Sample rate of the decoded mono samples in Hz; 0 for a null song. */
SP_API int sp_rate(const sp_song *song);

/* The decoded mono samples (full scale +-1), owned by the song; stores their
 * number through `count` when it is not null. Null (count 0) for a null song. */
SP_API const float *sp_samples(const sp_song *song, int *count);

/* Releases the song and everything it owns. Does nothing for null. */
SP_API void sp_free(sp_song *song);

/* Measures the song against `count` beat times (seconds, computed with the
 * chart's `current_offset`, seconds). 0 when at least one choice was found,
 * -1 otherwise (sp_error says why). Replaces the previous measurement.
 * When `count` is positive, `beats` must point to that many doubles (a null
 * or short array is undefined behaviour, as with memcpy). The times are
 * taken as given: pass them in increasing order. */
SP_API int sp_measure(sp_song *song, const double *beats, int count,
                      double current_offset);

/* Number of choices of the last measurement, 0 to 3; 0 for a null song. */
SP_API int sp_choice_count(const sp_song *song);

/* The offset (seconds) that choice `index` proposes; 0 is the strongest.
 * NaN for a null song or an index outside 0 .. count-1 (likewise below). */
SP_API double sp_choice_offset(const sp_song *song, int index);

/* How many milliseconds after the given beats the attacks sit for choice
 * `index`: the current offset minus the proposed one, times 1000. */
SP_API double sp_choice_shift(const sp_song *song, int index);

/* Strength of choice `index`, 0 to 1. */
SP_API double sp_choice_strength(const sp_song *song, int index);

/* Spread of the local offsets around choice `index`, in milliseconds: the
 * 10th percentile when `high` is 0, the 90th percentile otherwise. */
SP_API double sp_choice_spread(const sp_song *song, int index, int high);

/* The vertical range of the map in milliseconds: 60 or 100. */
SP_API int sp_map_range(const sp_song *song);

/* Renders the map of the last measurement as a complete 24-bit BMP file of
 * width x height pixels. Stores its address in *bmp and returns its size in
 * bytes; 0 when no map was made (*bmp untouched). The bytes belong to the
 * song and stay valid until the next map or sp_free. */
SP_API int sp_map_bmp(sp_song *song, int width, int height,
                      const unsigned char **bmp);

/* Renders the map as sp_map_bmp does and writes the BMP to a UTF-8 path.
 * 0 when the whole file was written, -1 otherwise. */
SP_API int sp_map_bmp_file(sp_song *song, int width, int height,
                           const char *path);

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_H */
