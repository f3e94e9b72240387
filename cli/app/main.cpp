// syncprobe: measures where a song's attacks fall against a chart's beats
// and suggests (or writes) the #OFFSET that puts them together.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "console.h"
#include "inputs.h"
#include "command_line.h"
#include "report_file.h"
#include "run.h"

namespace {

int syncprobe(int argc, char **argv)
try {
    options opt;
    int status = parse_options(argc, argv, opt);
    if (status >= 0)
        return status;
    std::vector<work_item> items;
    bool single = false;
    std::string error;
    if (!expand_inputs(opt, items, single, error) || !place_report(opt, error))
        return usage_error(error);
    return run(opt, items, single);
} catch (const std::exception &e) {
    // Each song's failures are caught where it is measured; this is for
    // what is left (no memory for the report itself, say).
    std::cerr << "syncprobe: unexpected failure: " << e.what() << "\n";
    return 1;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t **wargv)
{
    std::vector<std::string> args = utf8_arguments(argc, wargv);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    use_utf8_console();
    int status = syncprobe(argc, argv.data());
    hold_own_console();
    return status;
}
#else
int main(int argc, char **argv) { return syncprobe(argc, argv); }
#endif
