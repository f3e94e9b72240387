#include "formats/chart.h"

#include "formats/stepmania.h"
#include "text/text.h"

namespace {

// How the program reads and writes one chart format.
struct known_format {
    const char *extension; // lower case, with its dot
    void (*read)(const std::string &path, const std::string &bytes, chart_file &out);
    std::string (*own_offset)(const std::string &bytes, const std::string &value);
    bool (*shadowed)(const std::string &path, const std::vector<std::string> &folder);
};

// The files the program recognises as charts, one line per extension.
const known_format FORMATS[] = {
    {".sm", read_stepmania, stepmania_own_offset, stepmania_shadowed},
    {".ssc", read_stepmania, stepmania_own_offset, stepmania_shadowed},
};

const known_format *format_of(const std::string &path)
{
    std::string ext = lower_extension(path);
    for (const known_format &f : FORMATS)
        if (ext == f.extension)
            return &f;
    return nullptr;
}

} // namespace

bool is_chart_name(const std::string &path) { return format_of(path) != nullptr; }

bool read_in_its_stead(const std::string &path, const std::vector<std::string> &folder)
{
    const known_format *f = format_of(path);
    return f && f->shadowed(path, folder);
}

std::string twin_extension(const chart_file &file)
{
    return file.format == chart_format::stepmania_ssc ? ".sm" : "";
}

void read_chart(const std::string &path, const std::string &bytes, chart_file &out)
{
    const known_format *f = format_of(path);
    // The loader hands over chart files alone; any other name is read by
    // the rules of the oldest format, as it always was.
    (f ? f->read : read_stepmania)(path, bytes, out);
}

std::string own_offset_text(const chart_file &file, const std::string &value)
{
    const known_format *f = format_of(file.path);
    return (f ? f->own_offset : stepmania_own_offset)(file.bytes, value);
}
