// The console on Windows: the program's UTF-8 reaches it as UTF-16 through
// WriteConsoleW, whole characters at a time however the writes cut the text.
#include "console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <windows.h>

TEST(WindowsConsole, OnlyWholeCharactersAreWrittenBeforeTheRestComes)
{
    const struct {
        std::string bytes;
        size_t whole;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xe6\x9b\xb2", 4},        // 曲, whole
        {"a\xe6\x9b", 1},            // its first two bytes wait
        {"a\xe6", 1},
        {"\xc3", 0},                 // the first byte of é
        {"\xf0\x9f\x8e", 0},         // three of a four-byte character
        {"\xf0\x9f\x8e\xb5", 4},
        {"x\x83", 2},                // a stray continuation byte goes (shown as U+FFFD)
        {"\x9b\x9b\x9b\x9b\x9b", 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8_whole(c.bytes.data(), c.bytes.size()), c.whole) << c.bytes;
}

namespace {

// The characters of the first `count` cells of a console screen buffer.
std::wstring cells(HANDLE screen, DWORD count)
{
    std::wstring text(count, L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, &text[0], count, COORD{0, 0}, &read);
    text.resize(read);
    return text;
}

} // namespace

TEST(WindowsConsole, JapaneseAndAccentedNamesReachTheConsoleWhole)
{
    // A console of this test's own (under Wine as on Windows, a process may
    // make one when it has none) and a screen buffer that is not shown.
    AllocConsole();
    HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no console can be made here (under Wine: run the tests in a terminal)";
    // パック Été\ドラム\drums.sm, through buffers so small that they cut
    // characters, and in one piece.
    const std::string name = "\xe3\x83\x91\xe3\x83\x83\xe3\x82\xaf \xc3\x89t\xc3\xa9\\"
                             "\xe3\x83\x89\xe3\x83\xa9\xe3\x83\xa0\\drums.sm";
    const std::wstring want = L"\u30d1\u30c3\u30af \u00c9t\u00e9\\\u30c9\u30e9\u30e0\\drums.sm";
    for (size_t size : {4, 5, 7, 4096}) {
        COORD home{0, 0};
        DWORD done = 0;
        FillConsoleOutputCharacterW(screen, L' ', 200, home, &done);
        SetConsoleCursorPosition(screen, home);
        {
            console_writer writer(screen, size);
            std::ostream out(&writer);
            for (char c : name)
                out << c; // byte by byte: every cut a full buffer can make
        }
        EXPECT_EQ(cells(screen, static_cast<DWORD>(want.size())), want) << "buffer of " << size;
    }
    CloseHandle(screen);
}
