// ELF headers read with the C library's pread, against the launcher's own header in memory, which
// needs no read permission on the launcher's file.
#include "elf_file.h"

#include <elf.h>
#include <unistd.h>

#include <cstring>

// The launcher's own ELF header, which the linker defines at the start of the image it maps.
extern const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace virtual_time {

ElfHead read_elf_head(int file) {
    ElfHead head;
    head.size = pread(file, &head.header, sizeof head.header, 0);
    return head;
}

bool is_elf(const ElfHead& head) {
    return head.size >= EI_NIDENT && std::memcmp(head.header.e_ident, ELFMAG, SELFMAG) == 0;
}

namespace {

int bits_of_class(unsigned char elf_class) {
    return elf_class == ELFCLASS64 ? 64 : 32;
}

}  // namespace

int word_size_bits(const ElfHead& head) {
    return bits_of_class(head.header.e_ident[EI_CLASS]);
}

int own_word_size_bits() {
    return bits_of_class(__ehdr_start.e_ident[EI_CLASS]);
}

bool for_this_machine(const ElfHead& head) {
    // The magic number, word size, byte order and ELF version: the identification up to its OS ABI.
    return head.size == static_cast<ssize_t>(sizeof head.header) &&
           std::memcmp(head.header.e_ident, __ehdr_start.e_ident, EI_OSABI) == 0 &&
           head.header.e_machine == __ehdr_start.e_machine;
}

bool statically_linked(int file, const ElfHead& head) {
    const ElfW(Ehdr)& header = head.header;
    if ((header.e_type != ET_EXEC && header.e_type != ET_DYN) ||
        header.e_phentsize != sizeof(ElfW(Phdr))) {
        return false;
    }
    for (unsigned index = 0; index < header.e_phnum; ++index) {
        ElfW(Phdr) segment{};
        const auto at = static_cast<off_t>(header.e_phoff + index * sizeof segment);
        if (pread(file, &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) {
            return false;
        }
        if (segment.p_type == PT_INTERP) {
            return false;
        }
    }
    return true;
}

}  // namespace virtual_time
