/* A host program built against an installed (or included) libsyncprobe:
 * measures a song against the beats of a constant BPM from a given offset,
 * prints the header's version and the strongest choice, and writes the map.
 * scripts/test-install builds it through pkg-config, find_package and
 * add_subdirectory and checks what it prints. */
#include <syncprobe.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s MUSIC BPM OFFSET MAP.bmp\n", argv[0]);
        return 2;
    }
    const double bpm = atof(argv[2]);
    const double offset = atof(argv[3]);
    printf("syncprobe %d.%d.%d\n", SYNCPROBE_VERSION_MAJOR,
           SYNCPROBE_VERSION_MINOR, SYNCPROBE_VERSION_PATCH);

    sp_song *song = sp_decode_file(argv[1]);
    if (!song || sp_error(song)) {
        fprintf(stderr, "%s: %s\n", argv[1], sp_error(song));
        sp_free(song);
        return 1;
    }
    /* The chart's beats, computed with its offset, up to the song's end. */
    const int count = (int)((sp_duration(song) + offset) * bpm / 60.0) + 1;
    double *beats = malloc(sizeof *beats * (count > 0 ? count : 1));
    if (!beats) {
        sp_free(song);
        return 1;
    }
    for (int i = 0; i < count; i++)
        beats[i] = -offset + i * 60.0 / bpm;
    int status = 0;
    if (sp_measure(song, beats, count, offset) != 0) {
        fprintf(stderr, "%s: %s\n", argv[1], sp_error(song));
        status = 1;
    } else {
        printf("shift %+.1f ms, #OFFSET %.4f, strength %.2f\n",
               sp_choice_shift(song, 0), sp_choice_offset(song, 0),
               sp_choice_strength(song, 0));
        if (sp_map_bmp_file(song, 600, 120, argv[4]) != 0) {
            fprintf(stderr, "%s: cannot write the map\n", argv[4]);
            status = 1;
        }
    }
    free(beats);
    sp_free(song);
    return status;
}
