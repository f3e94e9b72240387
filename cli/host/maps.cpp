#include "maps.h"

#include "files/files.h"
#include "labelled_map.h"
#include "reports/map_labels_from.h"
#include "text/text.h"

namespace {

void finish_map(const song_result &s, unit_result &u, const map_request &map)
{
    std::string path = map.path.empty() ? "" : map_path_for(map.path, u.unit.label);
    bool bmp_file = !path.empty() && lower_extension(path) == ".bmp";
    std::string error, why;
    if (!bmp_file || map.keep) {
        // The labelled map's raster: its own size, or the .bmp file's.
        const std::string &raster = u.map_raster.empty() ? u.map_bmp : u.map_raster;
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(raster.data());
        if (!labelled_map_png(bytes, static_cast<int>(raster.size()), map_labels_from(s, u),
                              u.map_png, why))
            error = why;
    }
    if (error.empty() && !path.empty() &&
        !write_file(path, bmp_file ? u.map_bmp : u.map_png, why))
        error = "cannot write " + path + ": " + why;
    if (error.empty() && !path.empty())
        u.map_path = path;
    if (!error.empty()) {
        u.map_error = error;
        u.map_png.clear();
    }
    if (!map.keep)
        u.map_png.clear();
    u.map_bmp.clear();
    u.map_bmp.shrink_to_fit();
    u.map_raster.clear();
    u.map_raster.shrink_to_fit();
}

} // namespace

void finish_maps(song_result &s, const map_request &map)
{
    for (unit_result &u : s.units)
        if (!u.map_bmp.empty() || !u.map_raster.empty())
            finish_map(s, u, map);
}
