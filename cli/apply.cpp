#include "apply.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "result.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_number_char(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

// Skips whitespace and "//" comments from i up to end.
size_t skip_blank(const std::string &b, size_t i, size_t end)
{
    while (i < end) {
        if (is_space(b[i])) {
            ++i;
        } else if (b[i] == '/' && i + 1 < end && b[i + 1] == '/') {
            while (i < end && b[i] != '\n')
                ++i;
        } else {
            break;
        }
    }
    return i;
}

bool read_all(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string errno_text() { return std::strerror(errno); }

} // namespace

bool offset_number_span(const std::string &bytes, const msd_tag &tag, size_t &begin, size_t &end)
{
    if (tag.params.size() != 2)
        return false; // "#OFFSET:1:2;" is not a plain number
    const msd_param &p = tag.params[1];
    size_t i = skip_blank(bytes, p.begin, p.end);
    size_t j = i;
    while (j < p.end && is_number_char(bytes[j]))
        ++j;
    if (j == i || skip_blank(bytes, j, p.end) != p.end)
        return false;
    std::string token = bytes.substr(i, j - i);
    char *stop = nullptr;
    double v = std::strtod(token.c_str(), &stop);
    if (stop != token.c_str() + token.size() || !std::isfinite(v))
        return false;
    begin = i;
    end = j;
    return true;
}

std::string format_offset_like(const std::string &like, double value)
{
    bool plus = !like.empty() && like[0] == '+';
    size_t digits_at = (!like.empty() && (like[0] == '+' || like[0] == '-')) ? 1 : 0;
    size_t point = like.find('.');
    bool exponent = like.find_first_of("eE") != std::string::npos;
    bool leading_zero = true;
    int decimals = 3;
    if (!exponent && point != std::string::npos) {
        leading_zero = point > digits_at;
        decimals = std::max(3, static_cast<int>(like.size() - point - 1));
    } else if (!exponent) {
        decimals = 0; // "0": whole seconds, decimals only as the value needs
    }
    // A tenth of a millisecond is as fine as a measurement goes.
    int precision = std::max(decimals, 4);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", precision, value);
    std::string s = buf;
    // Drop the decimals beyond the file's own that are zero.
    size_t dot = s.find('.');
    size_t keep = dot + 1 + static_cast<size_t>(decimals);
    while (s.size() > keep && s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1); // no "-0.000"
    if (plus && s[0] != '-')
        s.insert(0, "+");
    size_t sign = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (!leading_zero && s.compare(sign, 2, "0.") == 0)
        s.erase(sign, 1);
    return s;
}

std::string apply_edits(const std::string &bytes, std::vector<byte_edit> edits)
{
    std::sort(edits.begin(), edits.end(),
              [](const byte_edit &a, const byte_edit &b) { return a.begin < b.begin; });
    std::string out;
    size_t at = 0;
    for (const byte_edit &e : edits) {
        out.append(bytes, at, e.begin - at);
        out += e.text;
        at = e.end;
    }
    out.append(bytes, at, std::string::npos);
    return out;
}

std::string backup_name(const std::string &path)
{
    std::error_code ec;
    std::string name = path + ".bak";
    for (int i = 1; fs::symlink_status(name, ec).type() != fs::file_type::not_found; ++i) {
        if (i > 99)
            return "";
        name = path + ".bak." + std::to_string(i);
    }
    return name;
}

bool replace_file(const std::string &path, const std::string &old_bytes,
                  const std::string &new_bytes, bool keep_backup, std::string &backup,
                  std::string &error)
{
    backup.clear();
    std::error_code ec;
    // Through a symbolic link, the file it points to is the one replaced.
    std::string target = fs::is_symlink(path, ec) ? fs::canonical(path, ec).string() : path;
    if (ec) {
        error = "cannot follow the link: " + ec.message();
        return false;
    }
    std::string now;
    if (!read_all(target, now)) {
        error = "cannot read it again: " + errno_text();
        return false;
    }
    if (now != old_bytes) {
        error = "it changed while syncprobe ran; nothing written";
        return false;
    }
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) {
        error = "cannot stat it: " + errno_text();
        return false;
    }

    fs::path dir = fs::path(target).parent_path();
    std::string tmp = (dir.empty() ? fs::path(".") : dir) /
                      ("." + fs::path(target).filename().string() + ".syncprobe-XXXXXX");
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a temporary file beside it: " + errno_text();
        return false;
    }
    tmp = name.data();
    bool ok = true;
    size_t done = 0;
    while (ok && done < new_bytes.size()) {
        ssize_t w = write(fd, new_bytes.data() + done, new_bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            ok = false;
        else
            done += static_cast<size_t>(w);
    }
    if (ok)
        ok = fchmod(fd, st.st_mode & 07777) == 0 && fsync(fd) == 0;
    if (!ok)
        error = "cannot write the new file: " + errno_text();
    if (close(fd) != 0 && ok) {
        ok = false;
        error = "cannot write the new file: " + errno_text();
    }
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }

    if (keep_backup) {
        backup = backup_name(target);
        if (backup.empty()) {
            error = "no free backup name (" + target + ".bak .. .bak.99 exist)";
            unlink(tmp.c_str());
            return false;
        }
        // A hard link keeps the old bytes under the backup name without
        // copying them; where links are not allowed, copy.
        if (link(target.c_str(), backup.c_str()) != 0 &&
            !fs::copy_file(target, backup, fs::copy_options::none, ec)) {
            error = "cannot make the backup " + backup + ": " +
                    (ec ? ec.message() : errno_text());
            unlink(tmp.c_str());
            backup.clear();
            return false;
        }
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        error = "cannot replace it: " + errno_text();
        unlink(tmp.c_str());
        if (!backup.empty())
            unlink(backup.c_str());
        backup.clear();
        return false;
    }
    int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

void apply_song(song_result &s, const simfile &file, const thresholds &th,
                const apply_options &opt)
{
    std::vector<byte_edit> edits;
    std::vector<unit_result *> writing;
    for (unit_result &u : s.units) {
        if (!u.measured)
            continue; // its error is reported already
        if (!needs_change(u, th)) {
            u.apply = apply_state::unchanged;
            continue;
        }
        u.apply = apply_state::refused;
        if (!u.doubt.empty() && !opt.force) {
            u.apply_note = u.doubt + " (--force writes it anyway)";
            continue;
        }
        if (u.offset_tag < 0 || static_cast<size_t>(u.offset_tag) >= file.tags.size()) {
            u.apply_note = "this chart takes its #OFFSET from the song; give it an #OFFSET of its "
                           "own to change it alone";
            continue;
        }
        size_t b = 0, e = 0;
        if (!offset_number_span(file.bytes, file.tags[static_cast<size_t>(u.offset_tag)], b, e)) {
            u.apply_note = "the #OFFSET value \"" + u.offset_text + "\" is not one plain number";
            continue;
        }
        const std::string &text = u.choices[0].offset_text;
        u.apply = opt.dry_run ? apply_state::would_apply : apply_state::applied;
        u.apply_note = "#OFFSET " + file.bytes.substr(b, e - b) + " -> " + text;
        edits.push_back({b, e, text});
        writing.push_back(&u);
    }
    if (edits.empty() || opt.dry_run)
        return;
    std::string backup, error;
    if (!replace_file(file.path, file.bytes, apply_edits(file.bytes, edits), opt.backup, backup,
                      error)) {
        for (unit_result *u : writing) {
            u->apply = apply_state::refused;
            u->apply_note = "cannot write " + file.path + ": " + error;
        }
        return;
    }
    for (unit_result *u : writing)
        u->backup = backup;
}
