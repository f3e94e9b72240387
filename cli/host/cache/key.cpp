#include "cache/key.h"

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <syncprobe.h>

#include "files/files.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

std::string hex(const XXH128_hash_t &h)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint64_t part : {h.high64, h.low64})
        for (int shift = 60; shift >= 0; shift -= 4)
            out += digits[(part >> shift) & 0xf];
    return out;
}

// Numbers are hashed as their bytes: two timings hash alike only when every
// number is exactly the same.
struct hasher {
    XXH3_state_t *state = XXH3_createState();
    hasher() { XXH3_128bits_reset(state); }
    ~hasher() { XXH3_freeState(state); }
    hasher(const hasher &) = delete;
    hasher &operator=(const hasher &) = delete;
    void add(const void *data, size_t size) { XXH3_128bits_update(state, data, size); }
    void add(double v) { add(&v, sizeof v); }
    void add(uint64_t v) { add(&v, sizeof v); }
    void add(const std::vector<timing_entry> &list)
    {
        add(static_cast<uint64_t>(list.size()));
        for (const timing_entry &e : list) {
            add(e.beat);
            add(e.value);
        }
    }
    std::string digest() { return hex(XXH3_128bits_digest(state)); }
};

} // namespace

music_key key_of_music(const std::string &bytes)
{
    music_key k;
    k.hash = hex(XXH3_128bits(bytes.data(), bytes.size()));
    k.size = bytes.size();
    return k;
}

music_key key_of_stems(const std::vector<std::string> &names, const std::vector<std::string> &bytes,
                       const std::vector<std::string> &left_out)
{
    hasher h;
    auto text = [&](const std::string &t) {
        h.add(static_cast<uint64_t>(t.size()));
        h.add(t.data(), t.size());
    };
    text("stems"); // never the hash of one file's bytes
    music_key k;
    for (size_t i = 0; i < names.size(); ++i) {
        text(names[i]);
        text(left_out[i]);
        text(bytes[i]);
        k.size += bytes[i].size();
    }
    k.hash = h.digest();
    return k;
}

std::string hash_of_beats(const std::vector<double> &beats, const timing &t)
{
    hasher h;
    h.add(static_cast<uint64_t>(beats.size()));
    h.add(beats.data(), beats.size() * sizeof(double));
    h.add(t.offset);
    h.add(t.bpms);
    h.add(t.stops);
    h.add(t.delays);
    h.add(t.warps);
    return h.digest();
}

namespace {

// The GNU build ids (a hash the linker makes of what it wrote) of the
// program and of the object that holds the library, as hexadecimal.
struct build_ids {
    const void *library_base = nullptr;
    std::string ids;
};

int note_build_id(struct dl_phdr_info *info, size_t, void *data)
{
    build_ids &b = *static_cast<build_ids *>(data);
    bool program = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
    if (!program && reinterpret_cast<const void *>(info->dlpi_addr) != b.library_base)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const char *at = reinterpret_cast<const char *>(info->dlpi_addr + ph.p_vaddr);
        const char *end = at + ph.p_memsz;
        auto align4 = [](size_t n) { return (n + 3) & ~static_cast<size_t>(3); };
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const ElfW(Nhdr) *n = reinterpret_cast<const ElfW(Nhdr) *>(at);
            const char *name = at + sizeof(ElfW(Nhdr));
            const unsigned char *desc = reinterpret_cast<const unsigned char *>(name + align4(n->n_namesz));
            if (reinterpret_cast<const char *>(desc) + n->n_descsz > end)
                break;
            if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                static const char digits[] = "0123456789abcdef";
                b.ids += program ? "program " : " library ";
                for (size_t k = 0; k < n->n_descsz; ++k) {
                    b.ids += digits[desc[k] >> 4];
                    b.ids += digits[desc[k] & 15];
                }
            }
            at = reinterpret_cast<const char *>(desc) + align4(n->n_descsz);
        }
    }
    return 0;
}

} // namespace

std::string build_identity()
{
    Dl_info info{};
    build_ids b;
    if (dladdr(reinterpret_cast<void *>(&sp_measure), &info))
        b.library_base = info.dli_fbase;
    dl_iterate_phdr(note_build_id, &b);
    if (!b.ids.empty())
        return b.ids;
    // Linked without build ids: the files themselves.
    std::string program, library;
    int err = 0;
    if (read_file("/proc/self/exe", program, err) != read_status::ok)
        return "";
    if (info.dli_fname && read_file(info.dli_fname, library, err) != read_status::ok)
        return "";
    hasher h;
    h.add(program.data(), program.size());
    h.add(library.data(), library.size());
    return h.digest();
}
