#include "console.h"

#include <cstdlib>
#include <iostream>
#include <streambuf>

#include <windows.h>

std::vector<std::string> utf8_arguments(int argc, wchar_t **argv)
{
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n > 0 ? static_cast<size_t>(n) : 1, '\0');
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &a[0], n, nullptr, nullptr);
        a.resize(a.size() - 1);
        out.push_back(a);
    }
    return out;
}

size_t utf8_whole(const char *text, size_t n)
{
    // The last byte that starts a character, at most three bytes back.
    for (size_t back = 1; back <= 4 && back <= n; ++back) {
        unsigned char c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xc0) == 0x80)
            continue; // a continuation byte
        size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

console_writer::console_writer(void *console, size_t size)
    : console_(console), buffer_(size < 4 ? 4 : size)
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

console_writer::~console_writer() { sync(); }

console_writer::int_type console_writer::overflow(int_type c)
{
    if (write(false) != 0)
        return traits_type::eof();
    if (c != traits_type::eof()) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int console_writer::sync() { return write(true); }

int console_writer::write(bool all)
{
    const size_t held = static_cast<size_t>(pptr() - pbase());
    const size_t whole = all ? held : utf8_whole(pbase(), held);
    bool ok = true;
    if (whole > 0) {
        // Bytes that are not UTF-8 become U+FFFD here.
        int n = MultiByteToWideChar(CP_UTF8, 0, pbase(), static_cast<int>(whole), nullptr, 0);
        std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
        if (n > 0)
            MultiByteToWideChar(CP_UTF8, 0, pbase(), static_cast<int>(whole), &wide[0], n);
        for (size_t at = 0; ok && at < wide.size();) {
            DWORD written = 0;
            ok = WriteConsoleW(console_, wide.data() + at, static_cast<DWORD>(wide.size() - at),
                               &written, nullptr) &&
                 written > 0;
            at += written;
        }
    }
    // The start of a character cut by the end of the buffer waits for its rest.
    const size_t rest = held - whole;
    for (size_t i = 0; i < rest; ++i)
        buffer_[i] = buffer_[whole + i];
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    pbump(static_cast<int>(rest));
    return ok ? 0 : -1;
}

namespace {

UINT previous_output_cp = 0;
void restore_code_page() { SetConsoleOutputCP(previous_output_cp); }

// The consoles' modes as they were, put back when the program ends.
struct console_mode {
    HANDLE h;
    DWORD mode;
};
console_mode previous_modes[2];
int modes_changed = 0;
void restore_modes()
{
    for (int i = 0; i < modes_changed; ++i)
        SetConsoleMode(previous_modes[i].h, previous_modes[i].mode);
}

// Points `stream` at a console_writer when `handle` is a console.
void write_to_console(std::ostream &stream, DWORD which)
{
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode))
        return; // a file or a pipe: the bytes go as they are
    // The progress line's "\r\033[K" (Windows 10 and later read it; older
    // consoles refuse the mode and show the line as before).
    if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
        SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        previous_modes[modes_changed++] = {h, mode};
        if (modes_changed == 1)
            std::atexit(restore_modes);
    }
    // Kept until the process ends: the streams are used until then.
    static console_writer *writers[2] = {nullptr, nullptr};
    console_writer *&w = writers[which == STD_OUTPUT_HANDLE ? 0 : 1];
    w = new console_writer(h);
    stream.flush();
    stream.rdbuf(w);
    // Written at once, so that standard output and error keep their order.
    stream.setf(std::ios::unitbuf);
}

} // namespace

void use_utf8_console()
{
    // The console shows what WriteConsoleW gives it whatever its code page;
    // UTF-8 there is for what the C runtime writes (the progress line).
    previous_output_cp = GetConsoleOutputCP();
    if (previous_output_cp != 0 && previous_output_cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restore_code_page);
    write_to_console(std::cout, STD_OUTPUT_HANDLE);
    write_to_console(std::cerr, STD_ERROR_HANDLE);
}

void hold_own_console()
{
    DWORD ids[2];
    DWORD mode = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // Another process on the console (cmd.exe, PowerShell) keeps the window;
    // output or input elsewhere than the console means no one is looking.
    if (GetConsoleProcessList(ids, 2) != 1 || !GetConsoleMode(in, &mode) ||
        !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
        return;
    std::cout << "\nPress any key to close this window." << std::flush;
    FlushConsoleInputBuffer(in);
    INPUT_RECORD record;
    DWORD n = 0;
    while (ReadConsoleInputW(in, &record, 1, &n))
        if (n == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            break;
    std::cout << "\n" << std::flush;
}
