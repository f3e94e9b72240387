// Replacing a simfile on Windows: ReplaceFileW keeps what the file carries,
// a file another program holds open is left whole with a message naming it,
// and names in Japanese (common in packs) go through the file layer and the
// program as they are.
#include "files/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "text/paths.h"

namespace fs = std::filesystem;

namespace {

// OLD and NEW differ only in the #OFFSET value. Each test writes OLD, passes it to replace_file as
// the text expected on disk, and then checks whether the file ends up holding NEW or still holds
// OLD.
const std::string OLD = "#OFFSET:0.000;\r\n", NEW = "#OFFSET:-0.020;\r\n";
// A folder and a song named in Japanese: 曲 and 千本桜.
const std::string SONG_FOLDER = "\xe6\x9b\xb2", SONG = "\xe5\x8d\x83\xe6\x9c\xac\xe6\xa1\x9c";

// Gives a fresh, empty folder for each use: under SP_TEST_TMP when it is set and non-empty,
// otherwise under syncprobe-cli-tests relative to the working directory, then "windows" and the
// name. Anything left from an earlier run is removed first, so the exact folder listings below are
// not disturbed by old files.
std::string scratch(const std::string &name)
{
    const char *env = std::getenv("SP_TEST_TMP");
    // Every UTF-8 string in this file goes through fs_path before reaching std::filesystem or a
    // wide Windows call, which is how the Japanese names stay intact.
    fs::path dir = fs::absolute(fs::path(env && *env ? env : "syncprobe-cli-tests")) / "windows" /
                   fs_path(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return utf8_of(dir);
}

// Reads through the program's own read_file. A failure is recorded as a non-fatal expectation
// naming the path, and bytes is returned as read_file left it, so the test goes on and its later
// comparisons show what differed.
std::string read_all(const std::string &path)
{
    std::string bytes;
    int err = 0;
    EXPECT_EQ(read_file(path, bytes, err), read_status::ok) << path;
    return bytes;
}

// ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on after a
// failed write and fails on its later checks.
void write_all(const std::string &path, const std::string &bytes)
{
    std::string error;
    ASSERT_TRUE(write_file(path, bytes, error)) << path << ": " << error;
}

// Sorted so the expected vectors can be written in a fixed order, whatever order list_folder
// returns the names in.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    EXPECT_TRUE(list_folder(dir, names));
    std::sort(names.begin(), names.end());
    return names;
}

// The raw attribute bits of the path, tested by mask in the assertions below.
DWORD attributes(const std::string &path)
{
    return GetFileAttributesW(fs_path(path).c_str());
}

// Another program's hold on a file: a handle with the given sharing.
struct held_open {
    // h is INVALID_HANDLE_VALUE when CreateFileW fails, so tests check it before relying on the
    // hold.
    HANDLE h;
    // Reading is the only access asked for; share decides what others may do meanwhile.
    // FILE_SHARE_READ | FILE_SHARE_WRITE still withholds FILE_SHARE_DELETE, so deleting or
    // renaming over the file is refused, and 0 refuses even reading. The hold lasts until the
    // destructor closes the handle, so a test's enclosing block sets how long it lasts.
    held_open(const std::string &path, DWORD share)
        : h(CreateFileW(fs_path(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~held_open() { CloseHandle(h); }
};

struct run_result {
    // Starts at 999 so that a run that never started cannot pass for the 0 or 1 the tests expect.
    DWORD code = 999;
    std::string output; // standard output and error
};

// Runs the program with UTF-8 arguments, as a console user would.
run_result run_program(const std::vector<std::string> &args, const std::string &scratch_dir)
{
    // The program path and each argument are quoted and converted from UTF-8 to wide, so a
    // Japanese path reaches the child as the console user would type it.
    std::wstring line = L"\"" + fs::absolute(fs_path(SYNCPROBE_CLI)).wstring() + L"\"";
    for (const std::string &a : args)
        line += L" \"" + fs_path(a).wstring() + L"\"";
    std::string out_path = scratch_dir + "/output.txt";
    // The handle must be inheritable, both here and through bInheritHandles TRUE in
    // CreateProcessW, for the child to write its output through it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // CREATE_ALWAYS truncates the output of any earlier run in the same folder.
    HANDLE out = CreateFileW(fs_path(out_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // Standard output and standard error share one handle, so output holds both in the order they
    // were written.
    si.hStdOutput = si.hStdError = out;
    si.hStdInput = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION pi{};
    run_result r;
    // CreateProcessW may modify its command-line buffer, so it is given the string's writable
    // storage.
    if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        // Waits at most 120 s. A child still running at that point reports STILL_ACTIVE as its
        // exit code, which matches neither 0 nor 1.
        WaitForSingleObject(pi.hProcess, 120000);
        GetExitCodeProcess(pi.hProcess, &r.code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // The file is closed only after the child has ended or failed to start, and it is deleted
    // after reading. Callers pass the parent of the song folder, so output.txt never appears in a
    // song-folder listing.
    CloseHandle(out);
    r.output = read_all(out_path);
    DeleteFileW(fs_path(out_path).c_str());
    return r;
}

} // namespace

// A hidden file in a Japanese-named folder is replaced. The .bak copy holds the old text, the
// hidden bit survives, and no temporary file is left beside the two names.
TEST(WindowsFiles, ReplaceKeepsTheFilesAttributesAndABackup)
{
    std::string dir = scratch("replace") + "/" + SONG_FOLDER;
    std::string why;
    ASSERT_TRUE(make_folders(dir, why)) << why;
    std::string path = dir + "/" + SONG + ".sm";
    write_all(path, OLD);
    // Hidden is set beforehand so that the check after the replace can tell whether the attribute
    // was carried over or reset.
    SetFileAttributesW(fs_path(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    std::string backup, error;
    // The arguments in order are the path, the text expected on disk, the new text, whether to
    // keep a backup, and two outputs for the backup path and the error. A seventh argument, true
    // at 138 and 147, writes the file regardless of its read-only attribute, as --force does.
    ASSERT_TRUE(replace_file(path, OLD, NEW, true, backup, error)) << error;
    EXPECT_EQ(read_all(path), NEW);
    EXPECT_EQ(backup, path + ".bak");
    EXPECT_EQ(read_all(backup), OLD);
    EXPECT_TRUE(attributes(path) & FILE_ATTRIBUTE_HIDDEN) << "ReplaceFileW keeps the attributes";
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{SONG + ".sm", SONG + ".sm.bak"}));
}

TEST(WindowsFiles, ReadOnlyAndLinkedFilesAreRefused)
{
    std::string dir = scratch("read-only");
    std::string path = dir + "/song.sm";
    write_all(path, OLD);
    SetFileAttributesW(fs_path(path).c_str(), FILE_ATTRIBUTE_READONLY);
    std::string backup, error;
    EXPECT_FALSE(replace_file(path, OLD, NEW, true, backup, error));
    EXPECT_EQ(error, "it is read-only (the read-only attribute); --force writes it anyway");
    EXPECT_EQ(read_all(path), OLD);
    // With force the write goes through and the read-only bit is kept. With the backup flag false,
    // no .bak appears in the listing.
    ASSERT_TRUE(replace_file(path, OLD, NEW, false, backup, error, true)) << error;
    EXPECT_EQ(read_all(path), NEW);
    EXPECT_TRUE(attributes(path) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"song.sm"});
    SetFileAttributesW(fs_path(path).c_str(), FILE_ATTRIBUTE_NORMAL);

    std::string linked = dir + "/linked.sm";
    write_all(linked, OLD);
    // This gives the file a second name. Replacing the file through one name would give that name
    // a new file and leave other.sm with OLD, so the call is refused even with force. The error's
    // count of 2 covers both names.
    ASSERT_TRUE(CreateHardLinkW(fs_path(dir + "/other.sm").c_str(), fs_path(linked).c_str(), nullptr));
    EXPECT_FALSE(replace_file(linked, OLD, NEW, true, backup, error, true));
    EXPECT_EQ(error, "it has 2 hard links, and replacing it would leave the other names with "
                     "the old text");
    EXPECT_EQ(read_all(dir + "/other.sm"), OLD);
}

TEST(WindowsFiles, AFileOpenElsewhereIsLeftWhole)
{
    // An editor or a game that keeps the file open without letting others
    // delete it (most do), or without letting them even read it.
    struct {
        const char *name;
        DWORD share;
        const char *error;
    } cases[] = {
        {"shared for reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE,
         "cannot replace it: it is open in another program, which keeps it from being replaced; "
         "close it there and run again (nothing written)"},
        {"not shared", 0,
         "cannot read it again: it is open in another program, which keeps it from being "
         "replaced; close it there and run again (nothing written)"},
    };
    for (const auto &c : cases) {
        // scratch clears the folder on each iteration, so the second case starts without anything
        // left by the first.
        std::string dir = scratch("locked");
        std::string path = dir + "/" + SONG + ".sm";
        write_all(path, OLD);
        std::string backup, error;
        {
            // The hold lives in this inner block so that it is released before the checks at 181.
            // While the share-0 hold is in place, read_all itself would fail.
            held_open other(path, c.share);
            ASSERT_NE(other.h, INVALID_HANDLE_VALUE) << c.name;
            EXPECT_FALSE(replace_file(path, OLD, NEW, true, backup, error)) << c.name;
            EXPECT_EQ(error, c.error) << c.name;
            // A refused replace reports no backup path, and the listing at 182 shows that no
            // backup or temporary file was left.
            EXPECT_EQ(backup, "") << c.name;
        }
        EXPECT_EQ(read_all(path), OLD) << c.name;
        EXPECT_EQ(names_in(dir), std::vector<std::string>{SONG + ".sm"}) << c.name;
    }
}

TEST(WindowsFiles, OnlyTemporariesOfFinishedRunsAreRemoved)
{
    std::string dir = scratch("stale");
    std::string path = dir + "/song.sm";
    write_all(path, OLD);
    // A process that has ended, and one that runs (this one's parent may be
    // gone already under some shells, so a child kept waiting is used).
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION done{}, running{};
    std::wstring cmd1 = L"cmd.exe /c exit", cmd2 = L"cmd.exe /c pause";
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd1[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &si, &done));
    // Waiting until the process exits means that, when the name is built from its id, the id
    // belongs to a finished run.
    WaitForSingleObject(done.hProcess, INFINITE);
    CloseHandle(done.hThread);
    CloseHandle(done.hProcess);
    // pause keeps this second process running until TerminateProcess at 210, after replace_file
    // has run.
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd2[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &si, &running));
    std::string dead = ".song.sm.syncprobe-" + std::to_string(done.dwProcessId) + "-0.tmp";
    std::string alive = ".song.sm.syncprobe-" + std::to_string(running.dwProcessId) + "-0.tmp";
    write_all(dir + "/" + dead, "half");
    write_all(dir + "/" + alive, "busy");
    std::string backup, error;
    EXPECT_TRUE(replace_file(path, OLD, NEW, false, backup, error)) << error;
    TerminateProcess(running.hProcess, 0);
    CloseHandle(running.hThread);
    CloseHandle(running.hProcess);
    // The finished run's temporary is gone and the running one's remains. Sorting puts the
    // leading-dot name first.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{alive, "song.sm"}));
}

TEST(WindowsProgram, ApplyUnderAJapaneseNameAndAroundALock)
{
    // The bundled example (#OFFSET 25 ms off) in a folder and under a name
    // in Japanese.
    std::string dir = scratch("program") + "/" + SONG_FOLDER;
    std::string why;
    ASSERT_TRUE(make_folders(dir, why)) << why;
    std::string chart = read_all(std::string(SYNCPROBE_EXAMPLE) + "/drums.sm");
    std::string music = read_all(std::string(SYNCPROBE_EXAMPLE) + "/drums.ogg");
    size_t at = chart.find("#MUSIC:drums.ogg;");
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of "#MUSIC:drums.ogg;", so only that tag is rewritten, pointing the chart
    // at the renamed music.
    chart.replace(at, 17, "#MUSIC:" + SONG + ".ogg;");
    std::string path = dir + "/" + SONG + ".sm";
    write_all(path, chart);
    write_all(dir + "/" + SONG + ".ogg", music);

    // `path` is typed with slashes after a folder with backslashes: the
    // output writes it, and the music's path beside it, with backslashes only.
    std::string shown = path;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    // Asserting that the two forms differ makes the backslash-only checks below meaningful.
    ASSERT_NE(shown, path);
    // Without --apply the run only reports, so the chart stays as written.
    run_result seen = run_program({path}, dir + "/..");
    EXPECT_EQ(seen.code, 0u) << seen.output;
    EXPECT_NE(seen.output.find(shown + "  (\"Drums"), std::string::npos) << seen.output;
    EXPECT_NE(seen.output.find("\\" + SONG + ".ogg (20.2 s)"), std::string::npos) << seen.output;
    EXPECT_EQ(seen.output.find("/" + SONG), std::string::npos) << seen.output;
    // The chart's offset reads -0.275 and the run proposes -0.2986, a change of 23.6 ms.
    EXPECT_NE(seen.output.find("set #OFFSET to -0.2986 (now -0.275)"), std::string::npos)
        << seen.output;

    {
        held_open editor(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
        run_result locked = run_program({path, "--apply", "-q"}, dir + "/..");
        // A hold that shares reading but not deletion fails the write: exit code 1 and a message
        // with "cannot write <shown>: ".
        EXPECT_EQ(locked.code, 1u) << locked.output;
        EXPECT_NE(locked.output.find("cannot write " + shown +
                                     ": cannot replace it: it is open in another program"),
                  std::string::npos)
            << locked.output;
    }
    {
        // An editor that lets no one else even read the file: the song fails
        // with the reason, as any failed write does; the command line was right.
        held_open editor(path, 0);
        run_result locked = run_program({path, "--apply", "-q"}, dir + "/..");
        EXPECT_EQ(locked.code, 1u) << locked.output;
        EXPECT_NE(locked.output.find(shown), std::string::npos) << locked.output;
        EXPECT_NE(locked.output.find("cannot be read: it is open in another program, which "
                                     "keeps others from reading it; close it there and run again"),
                  std::string::npos)
            << locked.output;
        // The failure is reported for the song alone, so no usage hint pointing to --help is
        // printed.
        EXPECT_EQ(locked.output.find("--help"), std::string::npos) << locked.output;
    }
    // After both refused runs the chart is byte-for-byte unchanged, and only the two song files
    // remain.
    EXPECT_EQ(read_all(path), chart);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{SONG + ".ogg", SONG + ".sm"}));

    // With the holds released, the same command succeeds. It writes the proposed offset, and the
    // backup holds the chart as it was before.
    run_result applied = run_program({path, "--apply", "-q"}, dir + "/..");
    EXPECT_EQ(applied.code, 0u) << applied.output;
    std::string after = read_all(path);
    EXPECT_NE(after.find("#OFFSET:-0.2986;"), std::string::npos) << after;
    EXPECT_EQ(read_all(path + ".bak"), chart);
}

TEST(WindowsProgram, HelpSpeaksOfWindows)
{
    // Help output must show Windows-style example paths and must not use "owner" wording.
    run_result help = run_program({"--help"}, scratch("help"));
    EXPECT_EQ(help.code, 0u) << help.output;
    EXPECT_NE(help.output.find("syncprobe Songs\\Pack\\Song\\song.sm  "), std::string::npos)
        << help.output;
    EXPECT_EQ(help.output.find("Songs/Pack"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("keeps its attributes and its permissions"), std::string::npos)
        << help.output;
    EXPECT_EQ(help.output.find("owner"), std::string::npos) << help.output;
}
