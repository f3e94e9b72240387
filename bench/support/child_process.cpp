/*
 * Runs a program without a shell and waits for it, reporting its exit status, its CPU time and
 * everything it wrote. Standard input comes from /dev/null, and standard output and error go into
 * two temporary files. Each capture_file makes its file with mkstemp and deletes it when it goes
 * out of scope. That is why run_child reads both texts before it returns.
 */
#include "child_process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// A file that holds one stream of the child's output and is gone afterwards.
struct capture_file {
    std::string path;
    // Leaves path empty when mkstemp fails, which run_child checks before spawning.
    capture_file()
    {
        const char *dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/sp-bench-XXXXXX";
        // mkstemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
        // pattern.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            path = name.data();
        }
    }
    ~capture_file()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    std::string text() const
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

} // namespace

child_run run_child(const std::vector<std::string> &argv)
{
    child_run run;
    if (argv.empty()) {
        run.failure = "no program given";
        return run;
    }
    capture_file out, err;
    if (out.path.empty() || err.path.empty()) {
        run.failure = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return run;
    }
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    // posix_spawnp needs the argument list ended by a null pointer.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.path.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.path.c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t pid = 0;
    // posix_spawnp returns an error number instead of setting errno, which is why strerror takes
    // failed.
    int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        run.failure = argv[0] + ": " + std::strerror(failed);
        return run;
    }
    int status = 0;
    rusage usage{};
    pid_t waited;
    // Retried when a signal interrupts the wait; wait4 also fills usage with the child's own
    // resource use.
    do
        waited = wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    if (waited != pid) {
        run.failure = argv[0] + ": lost the child: " + std::strerror(errno);
        return run;
    }
    run.started = true;
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Seconds and microseconds of user plus system time, in ms. For example, 1 s user and 250000
    // µs system give 1250 ms.
    run.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.out = out.text();
    run.err = err.text();
    return run;
}
