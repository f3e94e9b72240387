// The running program's build, told apart by the GNU build ids of its
// files (ELF); apart from the cache's keys because the browser's module has
// no such files.
#include "cache/build_identity.h"

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <syncprobe.h>

#include "cache/key.h"
#include "files/files.h"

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
    // The same hash as the music's, of both files one after the other.
    return key_of_music(program + library).hash;
}
