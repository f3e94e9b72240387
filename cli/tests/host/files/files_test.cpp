// Replacing a simfile on disk: what the file keeps, what is refused, and
// what is left behind when something else gets in the way.
#include "files/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "scratch.h"

namespace fs = std::filesystem;

namespace {

std::string fresh_dir(const std::string &name)
{
    std::string dir = scratch_path("files/" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::string OLD = "#OFFSET:0.000;\r\n", NEW = "#OFFSET:-0.020;\r\n";

// What the hook does to the file between the first check and the rename.
std::string hook_path;
void (*hook_action)(const std::string &) = nullptr;
void run_hook(const std::string &path)
{
    hook_path = path;
    if (hook_action)
        hook_action(path);
}

struct hook_guard {
    explicit hook_guard(void (*action)(const std::string &))
    {
        hook_action = action;
        set_replace_hook(run_hook);
    }
    ~hook_guard() { set_replace_hook(nullptr); }
};

#ifndef _WIN32
// A process id that is surely not running: a child that has been reaped.
pid_t gone_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}
#endif

// What cannot be done on Windows; files_windows_test.cpp tests what is there
// instead.
#define SKIP_ON_WINDOWS(why) GTEST_SKIP() << "POSIX only: " << why

} // namespace

TEST(Files, AnEditSavedJustBeforeTheRenameIsKept)
{
    struct {
        const char *name;
        void (*edit)(const std::string &);
        const char *saved; // what the file holds afterwards
    } cases[] = {
        // An editor that writes the file in place.
        {"in place", [](const std::string &p) { write_bytes(p, "#OFFSET:0.5;\r\n"); }, "#OFFSET:0.5;\r\n"},
        // One that saves a new file over it with the same bytes: another
        // file now, whatever it holds.
        {"renamed over",
         [](const std::string &p) {
             write_bytes(p + ".new", OLD);
             fs::rename(p + ".new", p);
         },
         OLD.c_str()},
    };
    for (const auto &c : cases) {
        std::string dir = fresh_dir("meanwhile");
        std::string path = dir + "/song.sm";
        write_bytes(path, OLD);
        hook_guard guard(c.edit);
        std::string backup, error;
        EXPECT_FALSE(replace_file(path, OLD, NEW, true, backup, error)) << c.name;
        EXPECT_EQ(error, "it changed while syncprobe ran; nothing written") << c.name;
        EXPECT_EQ(hook_path, path) << "the hook runs before the last check";
        EXPECT_EQ(read_bytes(path), c.saved) << c.name;
        EXPECT_EQ(backup, "");
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"song.sm"}) << c.name;
    }
}

TEST(Files, TheBackupHoldsWhatWasReplaced)
{
    std::string dir = fresh_dir("backup");
    std::string path = dir + "/song.sm";
    write_bytes(path, OLD);
    std::string backup, error;
    ASSERT_TRUE(replace_file(path, OLD, NEW, true, backup, error)) << error;
    EXPECT_EQ(backup, path + ".bak");
    EXPECT_EQ(read_bytes(path + ".bak"), OLD);
    // A second run that read the file before the first wrote it finds it
    // changed and leaves no backup of the new text.
    EXPECT_FALSE(replace_file(path, OLD, "#OFFSET:-0.030;", true, backup, error));
    EXPECT_EQ(read_bytes(path), NEW);
    EXPECT_FALSE(fs::exists(path + ".bak.1"));
    ASSERT_TRUE(replace_file(path, NEW, OLD, true, backup, error)) << error;
    EXPECT_EQ(read_bytes(path + ".bak.1"), NEW);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"song.sm", "song.sm.bak", "song.sm.bak.1"}));
}

TEST(Files, NoBackupNoReplace)
{
    // Every backup name taken: by files already there, or by other runs
    // just before this one could take each name it found free.
    struct {
        const char *name;
        int already; // backups there beforehand: .bak, .bak.1, ...
        bool others; // every name found free is taken meanwhile
    } cases[] = {{"all there", 100, false}, {"all taken meanwhile", 0, true},
                 {"some there, the rest taken meanwhile", 40, true}};
    for (const auto &c : cases) {
        std::string dir = fresh_dir("no-backup");
        std::string path = dir + "/song.sm";
        write_bytes(path, OLD);
        for (int i = 0; i < c.already; ++i)
            write_bytes(path + ".bak" + (i ? "." + std::to_string(i) : ""), "other");
        if (c.others)
            set_backup_hook([](const std::string &name) { write_bytes(name, "another run's"); });
        std::string backup, error;
        bool replaced = replace_file(path, OLD, NEW, true, backup, error);
        set_backup_hook(nullptr);
        EXPECT_FALSE(replaced) << c.name;
        EXPECT_EQ(read_bytes(path), OLD) << c.name;
        EXPECT_EQ(backup, "") << c.name;
        EXPECT_NE(error.find("no free backup name"), std::string::npos) << c.name << ": " << error;
        // No temporary is left beside it.
        for (const std::string &n : names_in(dir))
            EXPECT_EQ(n.find(".tmp"), std::string::npos) << c.name << ": " << n;
    }
}

TEST(Files, ReadOnlyAndLinkedFilesAreRefused)
{
#ifdef _WIN32
    SKIP_ON_WINDOWS("modes such as 0444 and hard links made with link(); Windows' read-only attribute is tested in WindowsFiles");
#else
    std::string dir = fresh_dir("refuse");
    std::string path = dir + "/song.sm";
    std::string backup, error;

    write_bytes(path, OLD);
    chmod(path.c_str(), 0444);
    EXPECT_FALSE(replace_file(path, OLD, NEW, true, backup, error));
    EXPECT_EQ(error, "it is read-only (mode 0444); --force writes it anyway");
    EXPECT_EQ(read_bytes(path), OLD);
    ASSERT_TRUE(replace_file(path, OLD, NEW, false, backup, error, true)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(read_bytes(path), NEW);

    std::string linked = dir + "/linked.sm";
    write_bytes(linked, OLD);
    ASSERT_EQ(link(linked.c_str(), (dir + "/other.sm").c_str()), 0);
    EXPECT_FALSE(replace_file(linked, OLD, NEW, true, backup, error, true));
    EXPECT_EQ(error, "it has 2 hard links, and replacing it would leave the other names with "
                     "the old text");
    EXPECT_EQ(read_bytes(dir + "/other.sm"), OLD);
    EXPECT_EQ(read_bytes(linked), OLD);
#endif
}

TEST(Files, OwnerGroupAndAttributesAreKept)
{
#ifdef _WIN32
    SKIP_ON_WINDOWS("owners, groups, modes and extended attributes; on Windows ReplaceFileW keeps the file's security and attributes");
#else
    std::string dir = fresh_dir("owner");
    std::string path = dir + "/song.sm";
    write_bytes(path, OLD);
    chmod(path.c_str(), 0640);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    }
    const char value[] = "kept";
    bool xattrs = setxattr(path.c_str(), "user.syncprobe", value, 4, 0) == 0;
    std::string backup, error;
    ASSERT_TRUE(replace_file(path, OLD, NEW, true, backup, error)) << error;
    for (const std::string &p : {path, backup}) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << p;
        if (root) {
            EXPECT_EQ(st.st_uid, 4321u) << p;
            EXPECT_EQ(st.st_gid, 4322u) << p;
        }
        if (xattrs) {
            char got[16] = {};
            EXPECT_EQ(getxattr(p.c_str(), "user.syncprobe", got, sizeof got), 4) << p;
            EXPECT_STREQ(got, "kept") << p;
        }
    }
    if (!root && !xattrs)
        GTEST_SKIP() << "neither owners nor extended attributes can be set here";
#endif
}

TEST(Files, OnlyTemporariesOfFinishedRunsAreRemoved)
{
#ifdef _WIN32
    SKIP_ON_WINDOWS("fork() for a finished process; WindowsFiles has its own");
#else
    std::string dir = fresh_dir("stale");
    std::string path = dir + "/song.sm";
    write_bytes(path, OLD);
    std::string dead = ".song.sm.syncprobe-" + std::to_string(gone_pid()) + "-0.tmp";
    std::string alive = ".song.sm.syncprobe-" + std::to_string(getppid()) + "-0.tmp";
    write_bytes(dir + "/" + dead, "half");
    write_bytes(dir + "/" + alive, "busy");
    std::string backup, error;
    ASSERT_TRUE(replace_file(path, OLD, NEW, false, backup, error)) << error;
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{alive, "song.sm"}));
#endif
}

TEST(Files, ASignalLeavesNoTemporaryBehind)
{
#ifdef _WIN32
    SKIP_ON_WINDOWS("signals and fork(); Windows has a console control handler instead");
#else
    struct {
        int signal;
        bool small_limit; // the new file is larger than the process may write
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGPIPE, false},
                 {SIGXFSZ, true}};
    for (const auto &c : cases) {
        std::string dir = fresh_dir("signal");
        std::string path = dir + "/song.sm";
        write_bytes(path, OLD);
        pid_t pid = fork();
        if (pid == 0) {
            signal(c.signal, SIG_DFL); // as a program started from a shell has it
            if (c.small_limit) {
                rlimit lim{4, 4};
                setrlimit(RLIMIT_FSIZE, &lim);
            } else {
                static int sig;
                sig = c.signal;
                set_replace_hook([](const std::string &) { raise(sig); });
            }
            std::string backup, error;
            replace_file(path, OLD, NEW, true, backup, error);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.signal;
        EXPECT_EQ(read_bytes(path), OLD) << c.signal;
        // A backup, when made, is whole; no temporary is left.
        for (const std::string &name : names_in(dir)) {
            EXPECT_EQ(name.find(".syncprobe-"), std::string::npos) << c.signal << ": " << name;
            if (name != "song.sm") {
                EXPECT_EQ(read_bytes(dir + "/" + name), OLD) << name;
            }
        }
    }
#endif
}

TEST(Files, AWriteThatFailsHalfwayLeavesTheOldFile)
{
#ifdef _WIN32
    SKIP_ON_WINDOWS("a file size limit and fork(); WindowsFiles has its own");
#else
    // The new bytes are more than the process may write: the write fails
    // part way, with an error (the signal ignored) or with the signal that
    // ends the process.
    const std::string big(100000, 'x');
    for (bool killed : {false, true}) {
        std::string dir = fresh_dir("halfway");
        std::string path = dir + "/report.html";
        write_bytes(path, OLD);
        pid_t pid = fork();
        if (pid == 0) {
            signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
            rlimit lim{50000, 50000};
            setrlimit(RLIMIT_FSIZE, &lim);
            std::string error;
            bool written = write_file(path, big, error);
            _exit(written ? 2 : error == "File too large" ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (killed)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "fails with the reason";
        EXPECT_EQ(read_bytes(path), OLD) << killed;
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"report.html"}) << killed;
    }
#endif
}

TEST(Files, ANewFileTakesItsNameOnlyWhenCommitted)
{
    std::string dir = fresh_dir("new-file");
    std::string path = dir + "/page.html";
    write_bytes(path, OLD);
    {
        new_file page(path);
        page.write("<!DOCTYPE html>");
        EXPECT_EQ(read_bytes(path), OLD) << "nothing under the name while it is written";
        // Dropped half-written, as when the run ends by an exception.
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"page.html"});
    EXPECT_EQ(read_bytes(path), OLD);

    // Spooled rows, copied between the top and the end.
    new_file page(path);
    spool_file rows(path);
    rows.write("<tr>1</tr>");
    page.write("<table>");
    rows.write(std::string(3 << 20, 'r')); // more than one chunk read back
    std::string error;
    ASSERT_TRUE(rows.copy_into(page, error)) << error;
    page.write("</table>");
    ASSERT_TRUE(page.commit(error)) << error;
    EXPECT_EQ(read_bytes(path), "<table><tr>1</tr>" + std::string(3 << 20, 'r') + "</table>");

    // A folder that is not there: said on commit, nothing made.
    new_file lost(dir + "/no/such/folder/page.html");
    lost.write("x");
    EXPECT_FALSE(lost.commit(error));
#ifdef _WIN32
    EXPECT_FALSE(error.empty()); // in the system's own words ("Path not found" under Wine)
#else
    EXPECT_EQ(error, "No such file or directory");
#endif
}
