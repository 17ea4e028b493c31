// What the launcher reads of an ELF file, the library or the program, to see that the dynamic
// loader can preload the one into the other: the file's word size, byte order and machine, beside
// the launcher's own, and whether a program has a program interpreter, the dynamic loader itself.
#pragma once

#include <link.h>
#include <sys/types.h>

namespace virtual_time {

// The start of a file read as an ELF header of the launcher's own word size.
struct ElfHead {
    ElfW(Ehdr) header{};
    ssize_t size = 0;  ///< how many bytes of header the file holds; -1 when it cannot be read
};

// Reads the head of the file open as file.
ElfHead read_elf_head(int file);

// Whether head holds an ELF identification: the magic number, word size, byte order and so on.
bool is_elf(const ElfHead& head);

// The word size of an ELF head's file, and of the launcher itself, in bits: 32 or 64.
int word_size_bits(const ElfHead& head);
int own_word_size_bits();

// Whether head is a whole ELF header of the launcher's own word size, byte order and machine.
bool for_this_machine(const ElfHead& head);

// Whether the program open as file, whose head is for this machine, is one the kernel starts
// without a program interpreter (a statically linked program), which loads no preload. False where
// its program headers cannot be read whole, which the kernel refuses to start.
bool statically_linked(int file, const ElfHead& head);

}  // namespace virtual_time
