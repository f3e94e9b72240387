// Title and artist from each kind of music file's tags, and files whose
// tags are cut short.
#include "music/song_tags.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Least significant byte first, as in RIFF and Ogg fields.
std::string u32le(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Most significant byte first, as ID3v2.3 frame sizes are written.
std::string u32be(uint32_t v)
{
    std::string s;
    for (int i = 3; i >= 0; --i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Seven bits per byte with the high bit clear, so that no size byte is 0xFF. For example, 300
// becomes 0, 0, 2, 44, because 2 × 128 + 44 = 300.
std::string syncsafe(uint32_t v)
{
    std::string s;
    for (int i = 3; i >= 0; --i)
        s += static_cast<char>((v >> (7 * i)) & 0x7F);
    return s;
}

// Each frame is its ID, its size (syncsafe in version 4, plain big-endian otherwise), two flag
// bytes and its body. The header is "ID3", the version, a zero revision and zero flags, followed
// by the syncsafe size of all the frames.
std::string id3(int version, const std::vector<std::pair<std::string, std::string>> &frames)
{
    std::string body;
    for (const auto &f : frames)
        body += f.first + (version == 4 ? syncsafe(static_cast<uint32_t>(f.second.size()))
                                        : u32be(static_cast<uint32_t>(f.second.size()))) +
                std::string(2, '\0') + f.second;
    return std::string("ID3") + static_cast<char>(version) + '\0' + '\0' +
           syncsafe(static_cast<uint32_t>(body.size())) + body + "\xFF\xFB\x90\x00";
}

// After "OggS" and 54 zero bytes comes a comment packet: type 3 and "vorbis", a 6-byte vendor
// string with its length, the comment count, and then each comment prefixed with its length.
std::string ogg(const std::vector<std::string> &comments)
{
    std::string packet = std::string("\x03vorbis") + u32le(6) + "Xiph.o" +
                         u32le(static_cast<uint32_t>(comments.size()));
    for (const std::string &c : comments)
        packet += u32le(static_cast<uint32_t>(c.size())) + c;
    return std::string("OggS") + std::string(54, '\0') + packet + "\x01";
}

std::string wav(const std::string &title, const std::string &artist)
{
    // Each text is stored with its NUL. The size field counts the NUL but not the pad byte added
    // to make the length even: "Ab" has size 3 and takes 4 bytes.
    auto sub = [](const std::string &id, std::string text) {
        text += '\0';
        std::string s = id + u32le(static_cast<uint32_t>(text.size())) + text;
        if (text.size() & 1)
            s += '\0';
        return s;
    };
    std::string info = "INFO" + sub("INAM", title) + sub("IART", artist);
    std::string fmt = "fmt " + u32le(16) + std::string(16, '\0');
    // The LIST size counts "INFO" and the subchunks after it; the RIFF size counts everything from
    // "WAVE" on.
    std::string list = "LIST" + u32le(static_cast<uint32_t>(info.size())) + info;
    std::string data = "data" + u32le(4) + std::string(4, '\0');
    std::string body = "WAVE" + fmt + list + data;
    return "RIFF" + u32le(static_cast<uint32_t>(body.size())) + body;
}

song_tags tags_of(const std::string &file)
{
    return read_song_tags(reinterpret_cast<const unsigned char *>(file.data()), file.size());
}

TEST(SongTags, TitleAndArtistFromEachKindOfFile)
{
    // The cases cover Latin-1 and UTF-16 text, both returned as UTF-8, ID3 frames in either order,
    // Vorbis keys in any case, files with no title or artist and MP3 bytes with no ID3 tag. An
    // empty title or artist is expected when there is none.
    struct {
        const char *name;
        std::string file;
        const char *title, *artist;
    } cases[] = {
        {"ID3v2.3, Latin-1 and UTF-16",
         id3(3, {{"TIT2", std::string("\0Caf\xE9", 5)},
                 {"TPE1", std::string("\x01\xFF\xFE" "A\0" "\xB3\x30", 7)}}),
         "Caf\xC3\xA9", "A\xE3\x82\xB3"},
        {"ID3v2.4, UTF-8", id3(4, {{"TPE1", "\x03" "Band"}, {"TIT2", "\x03Song \xE2\x99\xAA"}}),
         "Song \xE2\x99\xAA", "Band"},
        {"Ogg Vorbis comments, keys in any case",
         ogg({"title=Night Drive", "ARTIST=The Grid", "GENRE=x"}), "Night Drive", "The Grid"},
        {"WAV LIST INFO", wav("Odd", "Someone"), "Odd", "Someone"},
        {"no tags", ogg({"GENRE=x"}), "", ""},
        {"MP3 without ID3", "\xFF\xFB\x90\x00 and more", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        song_tags t = tags_of(c.file);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.artist, c.artist);
    }
}

TEST(SongTags, CutShortOrLyingTagsAreNotReadPastTheirEnd)
{
    const std::string files[] = {
        id3(3, {{"TIT2", std::string("\0Title", 6)}, {"TPE1", std::string("\0Artist", 7)}}),
        ogg({"TITLE=abc", "ARTIST=def"}),
        wav("abc", "def"),
    };
    // Every prefix length, from the empty file to the whole file, is tried.
    for (const std::string &f : files)
        for (size_t n = 0; n <= f.size(); ++n) {
            // A copy of exactly n bytes, so that the sanitizers see any read past it.
            std::vector<unsigned char> cut(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
            song_tags t = read_song_tags(cut.data(), cut.size());
            // No title in these files is longer than 5 characters ("Title", "abc"), so a longer
            // one would have to come from bytes past the cut.
            EXPECT_LE(t.title.size(), 5u);
        }
    // A comment count and lengths far beyond the file.
    std::string lying = std::string("OggS") + std::string(54, '\0') + "\x03vorbis" + u32le(0) +
                        u32le(1000000) + u32le(0xFFFFFFF0u) + "x";
    // The packet claims a million comments, and a first comment of 0xFFFFFFF0 bytes with one byte
    // present; the reader still returns an empty title.
    EXPECT_EQ(tags_of(lying).title, "");
}

} // namespace
