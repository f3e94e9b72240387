// Guitar songs (Clone Hero, YARG, Frets on Fire): song.ini's delay, the
// tempo maps of notes.chart and notes.mid read into beats, the fix written
// into song.ini alone, and the files that cannot be read.
#include <gtest/gtest.h>

#include <cstdint>

#include "formats/chart.h"
#include "formats/guitar_chart.h"
#include "formats/guitar_song.h"
#include "formats/midi.h"
#include "formats/song_ini.h"
#include "timing/timing.h"

namespace {

// A notes.chart at 192 ticks per beat: 120 BPM from tick 0, 150 BPM from
// beat 4, 3/4 from beat 8, its Offset `offset` s, a note on beat 9 held for
// a beat.
std::string notes_chart(const std::string &offset = "0", const std::string &nl = "\r\n")
{
    return "[Song]" + nl + "{" + nl + "  Name = \"Clicks\"" + nl + "  Offset = " + offset + nl +
           "  Resolution = 192" + nl + "}" + nl + "[SyncTrack]" + nl + "{" + nl +
           "  0 = TS 4" + nl + "  0 = B 120000" + nl + "  768 = B 150000" + nl +
           "  1536 = TS 3" + nl + "}" + nl + "[ExpertSingle]" + nl + "{" + nl +
           "  1728 = N 0 192" + nl + "}" + nl;
}

// MIDI bytes, written by hand.
std::string be(uint32_t v, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string chunk(const std::string &type, const std::string &body)
{
    return type + be(static_cast<uint32_t>(body.size()), 4) + body;
}

// A variable-length number.
std::string vlq(uint32_t v)
{
    std::string s(1, static_cast<char>(v & 0x7F));
    while (v >>= 7)
        s.insert(s.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    return s;
}

// A notes.mid at 480 ticks per beat: the tempo track with 120 BPM at 0 and
// 150 BPM (400000 us) at beat 4, 4/4; a guitar track with two notes by
// running status, the last starting at beat 9 and ending at beat 10.
std::string notes_mid()
{
    std::string tempo = vlq(0) + "\xFF\x03\x05" "TEMPO" + vlq(0) + "\xFF\x58\x04\x04\x02\x18\x08" +
                        vlq(0) + "\xFF\x51\x03" + be(500000, 3) + vlq(1920) + "\xFF\x51\x03" +
                        be(400000, 3) + vlq(0) + "\xFF\x2F" + std::string(1, '\0');
    std::string guitar = vlq(0) + "\xFF\x03\x0B" "PART GUITAR" + vlq(960) + "\x90\x60\x64" +
                         vlq(120) + "\x60" + std::string(1, '\0') + vlq(3240) + "\x61\x64" +
                         vlq(480) + "\x80\x61\x40" + vlq(0) + "\xFF\x2F" + std::string(1, '\0');
    return chunk("MThd", be(1, 2) + be(2, 2) + be(480, 2)) + chunk("MTrk", tempo) +
           chunk("MTrk", guitar);
}

// The song read as the loader reads it: song.ini, then its notes file.
chart_file song(const std::string &ini, const std::string &notes_name, const std::string &notes)
{
    chart_file f;
    read_chart("Songs/Band - Clicks/song.ini", ini, f);
    read_chart_timing("Songs/Band - Clicks/" + notes_name, notes, f);
    return f;
}

} // namespace

TEST(SongIni, DelayIsReadAsTheGamesReadIt)
{
    const struct {
        const char *text;
        bool has_delay;
        const char *delay; // as written; "0" when there is none
        const char *error;
    } cases[] = {
        {"[song]\nname = Clicks\ndelay = 38\n", true, "38", ""},
        {"\xEF\xBB\xBF[Song]\r\nName=Clicks\r\nDELAY=-120\r\n", true, "-120", ""},
        {"[song]\r\n; delay = 5\r\n# delay = 6\r\n  Delay   =   12.5  \r\n", true, "12.5", ""},
        {"[song]\nname = Clicks\n", false, "0", ""},
        {"[other]\ndelay = 9\n[song]\nname = x\n", false, "0", ""},
        {"[song]\ndelay = soon\n", true, "soon", "song.ini: its delay \"soon\" is not a number of milliseconds"},
        {"name = Clicks\ndelay = 3\n", false, "0", "song.ini has no [song] section"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        song_ini ini = read_song_ini(c.text);
        EXPECT_EQ(ini.has_delay, c.has_delay);
        EXPECT_EQ(ini.delay.written, c.delay);
        EXPECT_EQ(ini.error, c.error);
        if (c.has_delay && ini.error.empty()) {
            EXPECT_EQ(std::string(c.text).substr(ini.delay.begin, ini.delay.end - ini.delay.begin),
                      c.delay);
        }
    }
}

TEST(GuitarSong, ChartTempoMapOffsetAndDelayGiveTheBeats)
{
    // Offset 0.1 s and a delay of 20 ms: tick 0 is heard at 0.12 s.
    chart_file f = song("[song]\r\nname = Clicks\r\ndelay = 20\r\n", "notes.chart", notes_chart("0.1"));
    EXPECT_EQ(f.format, chart_format::guitar);
    EXPECT_EQ(f.title, "Clicks");
    ASSERT_EQ(f.units.size(), 1u);
    const timing_unit &u = f.units[0];
    ASSERT_EQ(u.error, "");
    EXPECT_EQ(u.charts, std::vector<std::string>{"notes.chart"});
    EXPECT_EQ(u.offset_text, "20");
    EXPECT_NEAR(u.t.offset, -0.12, 1e-12);
    EXPECT_DOUBLE_EQ(u.played_later_ms, 100);
    // Four beats of 0.5 s from 0.12 s, then beats of 0.4 s; the last note
    // ends on beat 10, in the 3/4 measure from beat 8.
    std::vector<heard_beat> beats = heard_beats(u.t, 10, u.last_beat);
    ASSERT_EQ(beats.size(), 11u);
    for (size_t i = 0; i < beats.size(); ++i)
        EXPECT_NEAR(beats[i].time, i <= 4 ? 0.12 + 0.5 * i : 2.12 + 0.4 * (i - 4), 1e-9) << i;
    EXPECT_DOUBLE_EQ(u.last_beat, 11);
    EXPECT_DOUBLE_EQ(u.notes_end_beat, 11);
    // The fix is the delay: what puts tick 0 at 0.15 s is 50 ms less the Offset's 100.
    EXPECT_EQ(offset_text_for(u, -0.15), "50");
    EXPECT_EQ(offset_text_for(u, -0.05), "-50");
}

TEST(GuitarSong, MidiTempoMapGivesTheSameBeats)
{
    chart_file f = song("[song]\nname = Clicks\n", "NOTES.MID", notes_mid());
    ASSERT_EQ(f.units.size(), 1u);
    const timing_unit &u = f.units[0];
    ASSERT_EQ(u.error, "");
    EXPECT_EQ(u.charts, std::vector<std::string>{"NOTES.MID"});
    EXPECT_EQ(u.offset_text, "0"); // no delay line: 0
    EXPECT_EQ(u.t.offset, 0);
    EXPECT_EQ(u.played_later_ms, 0);
    ASSERT_EQ(u.t.bpms.size(), 2u);
    EXPECT_DOUBLE_EQ(u.t.bpms[1].beat, 4);
    EXPECT_DOUBLE_EQ(u.t.bpms[1].value, 150);
    std::vector<heard_beat> beats = heard_beats(u.t, 10, u.last_beat);
    ASSERT_EQ(beats.size(), 12u); // up to the end of the measure of the last event (beat 10)
    for (size_t i = 0; i < beats.size(); ++i)
        EXPECT_NEAR(beats[i].time, i <= 4 ? 0.5 * i : 2 + 0.4 * (i - 4), 1e-9) << i;
    EXPECT_DOUBLE_EQ(u.notes_end_beat, 12); // the last note starts on beat 9
}

TEST(GuitarSong, BrokenNotesAndSongIniAreRefusedWithTheReason)
{
    const std::string mid = notes_mid();
    const struct {
        const char *ini;
        const char *name;
        std::string notes;
        const char *error;
    } cases[] = {
        {"[song]\n", "notes.mid", "MThx", "notes.mid is not a MIDI file: it does not start with \"MThd\""},
        {"[song]\n", "notes.mid", mid.substr(0, 30), "notes.mid: the chunk at byte 14 says it holds 36 bytes; the file ends before"},
        {"[song]\n", "notes.mid", chunk("MThd", be(1, 2) + be(1, 2) + be(0xE728, 2)),
         "notes.mid counts time in SMPTE frames, not ticks per beat; the games read ticks per beat"},
        {"[song]\n", "notes.mid", chunk("MThd", be(1, 2) + be(1, 2) + be(480, 2)) +
                                      chunk("MTrk", "\x81\x80\x80\x80\x00"),
         "notes.mid track 1: a delta time runs past the end of its track"},
        {"[song]\n", "notes.mid", chunk("MThd", be(1, 2) + be(1, 2) + be(480, 2)) +
                                      chunk("MTrk", std::string("\x00\xFF\x51\x03\x00\x00\x00", 7)),
         "notes.mid track 1: a tempo of 0 microseconds per beat"},
        {"[song]\n", "notes.mid", chunk("MThd", be(1, 2) + be(1, 2) + be(480, 2)) +
                                      chunk("MTrk", std::string("\x00\x40\x40", 3)),
         "notes.mid track 1: a data byte with no status before it"},
        {"[song]\n", "notes.mid", chunk("MThd", be(1, 2) + be(1, 2) + be(480, 2)) +
                                      chunk("MTrk", std::string("\x00\xFF\x01\x7F" "ab", 6)),
         "notes.mid track 1: a meta event runs past the end of its track"},
        {"[song]\n", "notes.chart", "[SyncTrack]\n{\n0 = B 120000\n}\n",
         "notes.chart: [Song] has no Resolution (ticks per beat)"},
        {"[song]\n", "notes.chart", "[Song]\n{\nResolution = 192\n}\n[SyncTrack]\n{\n0 = B 0\n}\n",
         "notes.chart line 7: the tempo \"B 0\" is not a thousandth of a BPM above 0"},
        {"[song]\n", "notes.chart", "[Song]\n{\nResolution = 192\nOffset = x\n}\n",
         "notes.chart line 4: the Offset \"x\" is not a number of seconds"},
        {"[song]\ndelay = 1e12\n", "notes.chart", notes_chart(),
         "song.ini: its delay of 1e12 ms is beyond any music"},
        {"name = x\n", "notes.chart", notes_chart(), "song.ini has no [song] section"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        chart_file f = song(c.ini, c.name, c.notes);
        ASSERT_EQ(f.units.size(), 1u);
        EXPECT_EQ(f.units[0].error, c.error);
    }
    // Without its notes file the song.ini alone is no song.
    chart_file alone;
    read_chart("song.ini", "[song]\ndelay = 3\n", alone);
    EXPECT_EQ(alone.units[0].error, "the song folder has no notes.chart or notes.mid beside its song.ini");
}

TEST(GuitarSong, MidiCutAnywhereIsRefusedNeverReadPastItsEnd)
{
    // Every shorter file: refused with a reason, or (cut after a whole
    // track) read as far as it goes. No length in it is trusted.
    const std::string mid = notes_mid();
    for (size_t n = 0; n < mid.size(); ++n) {
        tick_timing t = read_midi(mid.substr(0, n));
        if (t.error.empty()) {
            EXPECT_FALSE(t.bpms.empty()) << n;
        }
    }
    EXPECT_EQ(read_midi(mid).error, "");
}

TEST(GuitarSong, TheFixIsTheDelayInSongIniAlone)
{
    const struct {
        const char *before;
        const char *value;
        const char *after;
    } cases[] = {
        {"[song]\r\nname = Clicks\r\ndelay = 20\r\nartist = Band\r\n", "38",
         "[song]\r\nname = Clicks\r\ndelay = 38\r\nartist = Band\r\n"},
        {"[Song]\nDelay=-5\n", "12", "[Song]\nDelay=12\n"},
        // No delay line: one is added right under [song], with the file's line ends.
        {"[song]\r\nname = Clicks\r\n", "38", "[song]\r\ndelay = 38\r\nname = Clicks\r\n"},
        {"[song]", "-7", "[song]\ndelay = -7\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        chart_file f = song(c.before, "notes.chart", notes_chart());
        ASSERT_EQ(f.units[0].error, "");
        ASSERT_EQ(f.offsets.size(), 1u);
        std::string after = apply_edits(f.bytes, offset_edits(f, 0, c.value));
        EXPECT_EQ(after, c.after);
        chart_file again = song(after, "notes.chart", notes_chart());
        EXPECT_EQ(again.units[0].offset_text, c.value);
    }
}

TEST(GuitarSong, TheFixIsSaidInTheGamesWords)
{
    chart_file f = song("[song]\ndelay = 12\n", "notes.chart", notes_chart());
    const timing_unit &u = f.units[0];
    EXPECT_EQ(offset_name(u), "delay");
    EXPECT_EQ(offset_now_words(u), "song.ini delay is 12 ms");
    EXPECT_EQ(fix_advice_words(u, "38"), "set delay to 38 in song.ini (now 12)");
    EXPECT_EQ(fix_command_words(u, "38"), "set delay to 38 in song.ini");
    EXPECT_EQ(fix_done_words(u, "12", "38"), "song.ini delay 12 -> 38");
    chart_file g = song("[song]\n", "notes.chart", notes_chart("-0.25"));
    EXPECT_EQ(offset_now_words(g.units[0]), "song.ini delay is 0 ms, notes.chart Offset -0.25 s");
}

TEST(GuitarSong, ASongFolderIsFoundByWhatItHolds)
{
    EXPECT_TRUE(is_chart_name("Songs/Band - Clicks/song.ini"));
    EXPECT_TRUE(is_chart_name("Songs/Band - Clicks/Song.INI"));
    EXPECT_FALSE(is_chart_name("Songs/Pack.ini"));
    EXPECT_FALSE(is_chart_name("Songs/Band - Clicks/notes.chart"));
    EXPECT_EQ(timing_file_names("x/song.ini"), (std::vector<std::string>{"notes.mid", "notes.chart"}));
    EXPECT_TRUE(timing_file_names("x/song.sm").empty());
    EXPECT_FALSE(read_in_its_stead("a/song.ini", {"a/song.ini", "a/NOTES.chart", "a/song.ogg"}));
    EXPECT_FALSE(read_in_its_stead("a/song.ini", {"a/song.ini", "a/notes.mid"}));
    EXPECT_TRUE(read_in_its_stead("a/song.ini", {"a/song.ini", "a/song.ogg"}));
}

TEST(GuitarSong, TheStemsAreTheFilesTheGamePlays)
{
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> stems;
    } cases[] = {
        {{"song.ogg", "guitar.ogg", "notes.chart", "album.png", "preview.ogg"}, {"song.ogg", "guitar.ogg"}},
        {{"Drums.ogg", "drums_1.opus", "drums_2.ogg", "Bass.mp3", "crowd.ogg"},
         {"Bass.mp3", "drums_1.opus", "drums_2.ogg", "crowd.ogg"}},
        {{"vocals.ogg", "vocals_1.ogg", "song.ogg", "song.mp3"}, {"song.ogg", "vocals_1.ogg"}},
        {{"music.ogg", "notes.mid"}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(guitar_stems(c.names), c.stems);
}
