#include "maps.h"

#include "files/files.h"
#include "labelled_map.h"
#include "reports/map_labels_from.h"
#include "text/text.h"

namespace {

// The map of one measured timing, from the library's rasters that measuring
// kept: the labelled PNG, and the file asked for.
map_result finish_map(const song_result &s, const unit_result &u, const map_request &map)
{
    map_result out;
    std::string path = map.path.empty() ? "" : map_path_for(map.path, u.unit.label);
    bool bmp_file = !path.empty() && lower_extension(path) == ".bmp";
    bool labelled = !bmp_file || map.keep;
    // The .bmp file's raster, and the labelled map's: its own size, or the
    // .bmp file's.
    const std::string &bmp = u.measurement.map_bmp;
    const std::string &raster = u.measurement.map_raster.empty() ? bmp : u.measurement.map_raster;
    if ((bmp_file && bmp.empty()) || (labelled && raster.empty())) {
        out.error = "the library made no map";
        return out;
    }
    std::string png, why;
    if (labelled && !draw_map(s, u, raster, png, why)) {
        out.error = why;
        return out;
    }
    if (!path.empty()) {
        if (!write_file(path, bmp_file ? bmp : png, why)) {
            out.error = "cannot write " + path + ": " + why;
            return out;
        }
        out.path = path;
    }
    if (map.keep)
        out.png = std::move(png);
    return out;
}

} // namespace

bool draw_map(const song_result &s, const unit_result &u, const std::string &raster,
              std::string &png, std::string &error)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(raster.data());
    return labelled_map_png(bytes, static_cast<int>(raster.size()), map_labels_from(s, u), png,
                            error);
}

void finish_maps(song_result &s, const map_request &map)
{
    if (map.path.empty() && !map.keep)
        return;
    for (unit_result &u : s.units) {
        // A timing that was not measured has a map when the program drew
        // what was heard around its beats.
        if (!u.measurement.measured && u.measurement.map_bmp.empty() &&
            u.measurement.map_raster.empty())
            continue;
        if (map.later) {
            // Drawn when it is wanted, from the raster left here.
            if (u.measurement.map_raster.empty() && u.measurement.map_bmp.empty())
                u.map.error = "the library made no map";
            continue;
        }
        u.map = finish_map(s, u, map);
        // The rasters were only kept for this.
        u.measurement.map_bmp.clear();
        u.measurement.map_bmp.shrink_to_fit();
        u.measurement.map_raster.clear();
        u.measurement.map_raster.shrink_to_fit();
    }
}
