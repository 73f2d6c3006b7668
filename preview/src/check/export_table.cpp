/*
 * Reads the exported names, file format and machine of an ELF or PE binary from its bytes in
 * memory, without loading it. The first bytes choose the format, and the matching reader walks the
 * headers to the symbol or export table. File fields are read through a bounds-checked view that
 * throws when an offset leaves the data; the public functions catch that, so a cut-off file ends
 * in an error or a default result instead of an exception.
 */
#include "check/export_table.h"

#include <stdint.h>

#include <algorithm>
#include <set>

namespace preview {

namespace {

// Little-endian fields at checked offsets.
class Bytes {
public:
    // Keeps a reference, so the string must outlive this object.
    explicit Bytes(const std::string& data) : data_(data) {}
    bool has(uint64_t offset, uint64_t size) const {
        // Subtracting after the first test avoids offset + size, which could wrap around for a
        // huge offset taken from the file.
        return offset <= data_.size() && size <= data_.size() - offset;
    }
    uint64_t get(uint64_t offset, int size) const {
        if (!has(offset, size)) throw Truncated();
        uint64_t value = 0;
        // Goes from the last byte to the first, so bytes 3E 00 give 0x003E, which is 62, whatever
        // the byte order of the machine running this.
        for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(data_[offset + i]);
        return value;
    }
    // A NUL-terminated name of at most 256 characters.
    std::string name(uint64_t offset) const {
        std::string text;
        for (uint64_t i = offset;; ++i) {
            // The length limit also stops a scan through data that has no NUL nearby; an overlong
            // name is reported like a truncated file.
            if (!has(i, 1) || text.size() > 256) throw Truncated();
            if (data_[i] == '\0') return text;
            text += data_[i];
        }
    }
    struct Truncated {};

private:
    const std::string& data_;
};

bool read_elf(const Bytes& b, std::vector<std::string>* names, std::string* error) {
    // Byte 4 is the ELF class, 2 for 64-bit. It decides the offsets and widths of the fields from
    // here on.
    bool wide = b.get(4, 1) == 2;
    if (b.get(5, 1) != 1) {
        *error = "not a little-endian ELF file";
        return false;
    }
    uint64_t shoff = wide ? b.get(0x28, 8) : b.get(0x20, 4);
    uint64_t shentsize = b.get(wide ? 0x3A : 0x2E, 2);
    uint64_t shnum = b.get(wide ? 0x3C : 0x30, 2);
    // The minimum entry size is that of a section header in each class, and the cap on the count
    // bounds the search below.
    if (shnum == 0 || shnum > 4096 || shentsize < (wide ? 64u : 40u)) {
        *error = "ELF section table unreadable";
        return false;
    }
    // Reads one field of a section header by its position in the list below. Field 1, the
    // section's file offset, is 8 bytes at 0x18 in a 64-bit file and 4 bytes at 0x10 in a 32-bit
    // one.
    auto section = [&](uint64_t index, int field) {
        // sh_type, sh_offset, sh_size, sh_link, sh_entsize
        uint64_t base = shoff + index * shentsize;
        static const int wide_at[] = {4, 0x18, 0x20, 0x28, 0x38}, narrow_at[] = {4, 0x10, 0x14, 0x18, 0x24};
        static const int wide_size[] = {4, 8, 8, 4, 8};
        return b.get(base + (wide ? wide_at[field] : narrow_at[field]), wide ? wide_size[field] : 4);
    };
    const uint64_t dynsym = 11;
    for (uint64_t i = 0; i < shnum; ++i) {
        if (section(i, 0) != dynsym) continue;
        uint64_t offset = section(i, 1), size = section(i, 2), link = section(i, 3), entsize = section(i, 4);
        // The entry size is tested before the division, so a zero there cannot divide. The link
        // must name an existing section because it is used as the index of the string table.
        if (link >= shnum || entsize < (wide ? 24u : 16u) || !b.has(offset, size) || size / entsize > 100000) {
            *error = "ELF dynamic symbol table unreadable";
            return false;
        }
        uint64_t strings = section(link, 1), strings_size = section(link, 2);
        // Entry 0 of an ELF symbol table is the reserved null symbol.
        for (uint64_t k = 1; k < size / entsize; ++k) {
            uint64_t sym = offset + k * entsize;
            // The name comes first in both classes, but a 32-bit entry puts value and size before
            // the info byte, hence 12 instead of 4.
            uint64_t name = b.get(sym, 4);
            uint64_t info = b.get(sym + (wide ? 4 : 12), 1);
            uint64_t other = b.get(sym + (wide ? 5 : 13), 1);
            uint64_t shndx = b.get(sym + (wide ? 6 : 14), 2);
            // The high four bits hold the binding: info 0x12 gives 1, global. Binding 2 is weak,
            // which the dynamic linker can resolve to as well.
            int binding = static_cast<int>(info >> 4);
            bool visible = (other & 3) == 0 || (other & 3) == 3;  // default or protected
            // Section index 0 marks an undefined symbol, one the file imports rather than exports.
            if (shndx == 0 || (binding != 1 && binding != 2) || !visible) continue;
            if (name >= strings_size) {
                *error = "ELF symbol name outside its string table";
                return false;
            }
            names->push_back(b.name(strings + name));
        }
        // The first dynamic symbol table settles the result, even if it adds no names.
        return true;
    }
    *error = "no dynamic symbol table";
    return false;
}

bool read_pe(const Bytes& b, std::vector<std::string>* names, std::string* error) {
    // The DOS header stores at 0x3C the offset of the PE signature. The 20-byte COFF header
    // follows those 4 bytes, so the optional header starts at pe + 24.
    uint64_t pe = b.get(0x3C, 4);
    if (b.get(pe, 4) != 0x00004550) {
        *error = "not a PE file";
        return false;
    }
    uint64_t sections = b.get(pe + 6, 2), optional_size = b.get(pe + 20, 2);
    uint64_t optional = pe + 24;
    uint64_t magic = b.get(optional, 2);
    if (magic != 0x10b && magic != 0x20b) {
        *error = "PE optional header unreadable";
        return false;
    }
    // The data directories start later in PE32+ (magic 0x20b) than in PE32. Their count is the 4
    // bytes just before them, and the first directory is the export one.
    uint64_t directories = optional + (magic == 0x20b ? 112 : 96);
    uint64_t directory_count = b.get(directories - 4, 4);
    if (directory_count < 1 || directories + 8 > optional + optional_size) {
        *error = "no export directory";
        return false;
    }
    uint64_t export_rva = b.get(directories, 4);
    if (export_rva == 0) {
        *error = "no export directory";
        return false;
    }
    uint64_t table = optional + optional_size;
    if (sections > 96) {
        *error = "PE section table unreadable";
        return false;
    }
    // Maps an address relative to the loaded image to a file offset through the section table.
    // With a section at address 0x1000 whose data starts at 0x400 in the file, 0x1010 becomes
    // 0x410.
    auto file_offset = [&](uint64_t rva) -> uint64_t {
        for (uint64_t i = 0; i < sections; ++i) {
            uint64_t s = table + i * 40;
            uint64_t virtual_size = b.get(s + 8, 4), address = b.get(s + 12, 4);
            uint64_t raw_size = b.get(s + 16, 4), raw = b.get(s + 20, 4);
            uint64_t span = std::max(virtual_size, raw_size);
            if (rva >= address && rva - address < span) {
                // A section can be larger in memory than in the file; the zero-filled tail has no
                // bytes to read.
                if (rva - address >= raw_size) throw Bytes::Truncated();
                return raw + (rva - address);
            }
        }
        throw Bytes::Truncated();
    };
    uint64_t directory = file_offset(export_rva);
    uint64_t functions = b.get(directory + 20, 4), named = b.get(directory + 24, 4);
    uint64_t name_table = b.get(directory + 32, 4), ordinal_table = b.get(directory + 36, 4);
    uint64_t base = b.get(directory + 16, 4);
    // These limits bound the two loops below, whose counts come from the file.
    if (functions > 65536 || named > functions) {
        *error = "PE export directory unreadable";
        return false;
    }
    std::set<uint64_t> has_name;
    for (uint64_t i = 0; i < named; ++i) {
        // Two mappings are needed: the name table is itself at an image address, and its 4-byte
        // entries are image addresses of the strings.
        names->push_back(b.name(file_offset(b.get(file_offset(name_table) + 4 * i, 4))));
        // The ordinal table runs parallel to the name table and holds 2-byte indexes into the
        // function table, without the ordinal base added.
        has_name.insert(b.get(file_offset(ordinal_table) + 2 * i, 2));
    }
    // Indexes that no name refers to are listed by number. With base 1, three functions and names
    // for indexes 0 and 2, this adds "#ordinal 2".
    for (uint64_t i = 0; i < functions; ++i)
        if (has_name.count(i) == 0) names->push_back("#ordinal " + std::to_string(base + i));
    return true;
}

}  // namespace

namespace {

std::string elf_machine(uint64_t code) {
    const struct {
        uint64_t code;
        const char* name;
    } known[] = {{2, "SPARC"},     {3, "i386"},   {8, "MIPS"},        {20, "PowerPC"}, {21, "PowerPC64"},
                 {22, "S/390"},    {40, "ARM"},   {43, "SPARC V9"},   {50, "IA-64"},   {62, "x86-64"},
                 {183, "AArch64"}, {243, "RISC-V"}, {258, "LoongArch"}};
    for (const auto& k : known)
        if (k.code == code) return k.name;
    // An unlisted code keeps its number, so two different unknown machines still give different
    // texts.
    return "ELF machine " + std::to_string(code);
}

std::string pe_machine(uint64_t code) {
    const struct {
        uint64_t code;
        const char* name;
    } known[] = {{0x14c, "i386"}, {0x8664, "x86-64"}, {0xAA64, "AArch64"}, {0x1c0, "ARM"}, {0x1c4, "ARM"},
                 {0x200, "IA-64"}};
    for (const auto& k : known)
        if (k.code == code) return k.name;
    return "PE machine " + std::to_string(code);
}

}  // namespace

BinaryKind binary_kind(const std::string& bytes) {
    Bytes b(bytes);
    BinaryKind kind;
    try {
        if (bytes.compare(0, 4, "\x7f" "ELF") == 0) {
            uint64_t machine = b.get(18, 2);
            // The field was read as little-endian, so a big-endian file needs its two bytes
            // swapped: 00 15 reads as 0x1500 and becomes 0x15, PowerPC64.
            if (b.get(5, 1) == 2) machine = (machine & 0xff) << 8 | machine >> 8;  // big-endian
            kind.machine = elf_machine(machine);
            kind.format = "ELF";
        } else if (bytes.compare(0, 2, "MZ") == 0) {
            uint64_t pe = b.get(0x3C, 4);
            if (b.get(pe, 4) == 0x00004550) {
                kind.machine = pe_machine(b.get(pe + 4, 2));
                kind.format = "PE";
            }
        }
    } catch (const Bytes::Truncated&) {
        // Drops a half-filled result, so a truncated file gives the same default value as an
        // unrecognised one.
        kind = BinaryKind();
    }
    return kind;
}

// Settled when this is compiled, by the target platform. On a processor not listed here the
// machine keeps its default value.
BinaryKind own_binary_kind() {
    BinaryKind kind;
#if defined(_WIN32)
    kind.format = "PE";
#else
    kind.format = "ELF";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    kind.machine = "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
    kind.machine = "i386";
#elif defined(__aarch64__) || defined(_M_ARM64)
    kind.machine = "AArch64";
#endif
    return kind;
}

bool read_export_table(const std::string& bytes, std::vector<std::string>* names, std::string* error) {
    Bytes b(bytes);
    names->clear();
    bool ok = false;
    try {
        if (bytes.compare(0, 4, "\x7f" "ELF") == 0) {
            ok = read_elf(b, names, error);
        } else if (bytes.compare(0, 2, "MZ") == 0) {
            ok = read_pe(b, names, error);
        } else {
            *error = "neither an ELF nor a PE file";
        }
    } catch (const Bytes::Truncated&) {
        *error = "export table runs past the end of the file";
        ok = false;
    }
    // A reader may have added names before it failed; clearing them keeps a partial list from
    // passing for a whole one.
    if (!ok) names->clear();
    // Sorted order makes the result independent of the order of the file's tables.
    std::sort(names->begin(), names->end());
    return ok;
}

}  // namespace preview
