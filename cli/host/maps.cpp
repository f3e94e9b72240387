#include "maps.h"

#include "files/files.h"
#include "labelled_map.h"
#include "map_key.h"
#include "raster.h"
#include "reports/report_page.h"
#include "reports/map_labels_from.h"
#include "text/paths.h"
#include "text/text.h"

namespace {

// Whether the folder holds the map named by `out.key`, whole (a file cut
// short, by a disk that filled, is drawn again); its size then goes to
// `out`.
bool whole_map_there(const std::string &folder, map_result &out)
{
    const std::string name = map_file_name(out.key);
    std::string bytes;
    int err = 0;
    return read_file(utf8_of(fs_path(folder) / fs_path(name.substr(name.rfind('/') + 1))), bytes, err) ==
               read_status::ok &&
           png_is_whole(bytes, out.width, out.height);
}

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
    if (labelled) {
        // A report folder holding this map whole already: not drawn again,
        // unless a .png map file asked for needs the picture.
        bool there = false;
        if (map.keep && !map.folder.empty()) {
            out.key = map_key(raster, map_labels_from(s, u), map.drawn_by);
            there = (path.empty() || bmp_file) && whole_map_there(map.folder, out);
        }
        if (!there) {
            if (!draw_map(s, u, raster, png, why)) {
                out.error = why;
                out.key.clear();
                return out;
            }
            png_is_whole(png, out.width, out.height);
        }
    }
    if (!path.empty()) {
        if (!write_file(path, bmp_file ? bmp : png, why)) {
            out.error = "cannot write " + path + ": " + why;
            out.key.clear(); // no map on the page either, as before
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
    if ((map.path.empty() && !map.keep) || map.measured_again)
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
