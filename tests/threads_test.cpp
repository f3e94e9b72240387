// Different songs decoded at the same time: each keeps its own error text,
// and the decoders share nothing that two threads could both write. Built
// also on its own with ThreadSanitizer (syncprobe_thread_tests), which
// reports any such write as a failure.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "test_song.h"
#include "wav_writer.h"

namespace {

struct Expected {
    wav_bytes file;
    std::string error;  // empty: decodes without an error
};

TEST(Threads, SongsDecodedAtOnceKeepTheirOwnTextsAndAudio)
{
    const wav_bytes silent(8, 0);
    const std::vector<unsigned char> ogg = read_fixture("ogg/mono.ogg");
    ASSERT_FALSE(ogg.empty());
    const std::vector<Expected> files = {
        {wav_file(1, 4, 8000, 16, silent), "a WAV with 4 channels (Etterna plays 1 or 2)"},
        {wav_file(65534, 1, 8000, 16, silent), "a WAV in a format Etterna does not play (65534)"},
        {wav_file(1, 7, 8000, 16, silent), "a WAV with 7 channels (Etterna plays 1 or 2)"},
        {ogg, ""},
    };
    // Each thread decodes every file in its own order and keeps the songs
    // until all of them are decoded, so later decodes run while the texts
    // of earlier ones are still held.
    const int THREADS = 4, ROUNDS = 25;
    std::vector<std::string> faults(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS && faults[t].empty(); round++) {
                std::vector<sp_song *> songs;
                for (size_t i = 0; i < files.size(); i++) {
                    const Expected &e = files[(i + t) % files.size()];
                    songs.push_back(sp_decode(e.file.data(), static_cast<int>(e.file.size())));
                }
                for (size_t i = 0; i < files.size(); i++) {
                    const Expected &e = files[(i + t) % files.size()];
                    const char *error = sp_error(songs[i]);
                    const std::string got = error ? error : "";
                    if (got != e.error)
                        faults[t] = "\"" + got + "\" instead of \"" + e.error + "\"";
                    else if (e.error.empty() && sp_duration(songs[i]) <= 0.0)
                        faults[t] = "an Ogg file decoded without audio";
                }
                for (sp_song *song : songs)
                    sp_free(song);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; t++)
        EXPECT_EQ(faults[t], "") << "thread " << t;
}

} // namespace
