// syncprobe: measures where a song's attacks fall against a chart's beats
// and suggests (or writes) the #OFFSET that puts them together.
#include <string>
#include <vector>

#include "inputs.h"
#include "options.h"
#include "run.h"

int main(int argc, char **argv)
{
    options opt;
    int status = parse_options(argc, argv, opt);
    if (status >= 0)
        return status;
    std::vector<work_item> items;
    bool single = false;
    std::string error;
    if (!expand_inputs(opt, items, single, error))
        return usage_error(error);
    return run(opt, items, single);
}
