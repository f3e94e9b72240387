#include "maps.h"

#include "cache/record.h"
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

// What a map says when its raster, as the cache kept it, does not inflate.
const char *const UNREADABLE_RASTER = "the map kept in the cache cannot be read";

// Whether the measurement holds this raster, as measuring made it or as the
// cache kept it.
bool has_raster(const std::string &bytes, const packed_raster &kept)
{
    return !bytes.empty() || kept.size > 0;
}

// The raster's bytes in `bytes`, inflated there when the cache kept it.
bool inflated(std::string &bytes, const packed_raster &kept)
{
    return !bytes.empty() || inflate_raster(kept, bytes);
}

// The map of one measured timing, from the library's rasters that measuring
// (or the cache) kept: the labelled PNG, and the file asked for. A raster
// the cache kept is inflated only when a picture is made from it.
map_result finish_map(const song_result &s, unit_result &u, const map_request &map)
{
    map_result out;
    std::string path = map.path.empty() ? "" : map_path_for(map.path, u.unit.label);
    bool bmp_file = !path.empty() && lower_extension(path) == ".bmp";
    bool labelled = !bmp_file || map.keep;
    // The .bmp file's raster, and the labelled map's: its own size, or the
    // .bmp file's.
    measurement_result &m = u.measurement;
    const bool own_raster = has_raster(m.map_raster, m.kept_raster);
    std::string &bmp = m.map_bmp;
    std::string &raster = own_raster ? m.map_raster : m.map_bmp;
    const packed_raster &kept = own_raster ? m.kept_raster : m.kept_bmp;
    if ((bmp_file && !has_raster(bmp, m.kept_bmp)) || (labelled && !has_raster(raster, kept))) {
        out.error = "the library made no map";
        return out;
    }
    std::string png, why;
    if (labelled) {
        // A report folder holding this map whole already: not drawn again,
        // unless a .png map file asked for needs the picture.
        bool there = false;
        if (map.keep && !map.folder.empty()) {
            out.key = raster.empty() ? map_key_of_hash(kept.hash, map_labels_from(s, u), map.drawn_by)
                                     : map_key(raster, map_labels_from(s, u), map.drawn_by);
            there = (path.empty() || bmp_file) && whole_map_there(map.folder, out);
        }
        if (!there) {
            if (!inflated(raster, kept)) {
                out.error = UNREADABLE_RASTER;
                out.key.clear();
                return out;
            }
            if (!draw_map(s, u, raster, png, why)) {
                out.error = why;
                out.key.clear();
                return out;
            }
            png_is_whole(png, out.width, out.height);
        }
    }
    if (!path.empty()) {
        if (bmp_file && !inflated(bmp, m.kept_bmp)) {
            out.error = UNREADABLE_RASTER;
            out.key.clear();
            return out;
        }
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

// Lets go of a raster, as measuring made it or as the cache kept it.
void let_go(std::string &bytes, packed_raster &kept)
{
    std::string().swap(bytes);
    kept = packed_raster();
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
        measurement_result &m = u.measurement;
        const bool any_raster = has_raster(m.map_bmp, m.kept_bmp) || has_raster(m.map_raster, m.kept_raster);
        // A timing that was not measured has a map when the program drew
        // what was heard around its beats.
        if (!m.measured && !any_raster)
            continue;
        if (map.later) {
            // Drawn when it is wanted, from the raster left here (inflated:
            // whoever draws it takes the bytes).
            bool read = has_raster(m.map_raster, m.kept_raster) ? inflated(m.map_raster, m.kept_raster)
                        : has_raster(m.map_bmp, m.kept_bmp)     ? inflated(m.map_bmp, m.kept_bmp)
                                                                : true;
            m.kept_bmp = packed_raster();
            m.kept_raster = packed_raster();
            if (!any_raster)
                u.map.error = "the library made no map";
            else if (!read)
                u.map.error = UNREADABLE_RASTER;
            continue;
        }
        u.map = finish_map(s, u, map);
        // The rasters were only kept for this.
        let_go(m.map_bmp, m.kept_bmp);
        let_go(m.map_raster, m.kept_raster);
    }
}
