// The shared library exports exactly the interface's names: the entry points,
// the services and the data words, nothing more and nothing less.
#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Any symbol added to or removed from the library's interface must be changed here too, as the
// test compares in both directions. Being a std::set, it is also sorted, which difference() relies
// on.
const std::set<std::string> kExpected = {
    // lookup and the table
    "getZubCAL_Wrap_Body", "g_zubWrapCalBody",
    // PCM decoder entry points and settings
    "zubCALBody_Audio_PCM_Init", "zubCALBody_Audio_PCM_Deinit", "zubCALBody_Audio_PCM_Reset",
    "zubCALBody_Audio_PCM_GetInfo", "zubCALBody_Audio_PCM_Dec", "zubCALBody_Audio_PCM_GetProperty",
    "zubCALBody_Audio_PCM_SetProperty", "zubCALBody_Audio_PCM_SetOutputMode",
    "zubCALBody_Audio_PCM_SkipNextFrame",
    // generic properties
    "zubCALBody_Video_GetProperty", "zubCALBody_Video_SetProperty", "zubCALBody_Audio_GetProperty",
    "zubCALBody_Audio_SetProperty", "zubCALBody_Text_GetProperty",
    // dump files
    "zubCALBody_Dump_AudioInit", "zubCALBody_Dump_VideoInit", "zubCALBody_Dump_Audio",
    "zubCALBody_Dump_Video",
    // services
    "zubCAL_DebugPrintf", "zubCAL_DebugLogPrintf", "zubCAL_TraceCat", "zubCAL_MemAlloc",
    "zubCAL_MemCalloc", "zubCAL_MemFree", "zubCAL_GetTickCount", "zubCAL_TaskSleep",
    "zubCAL_MemDump", "zub_malloc", "zub_calloc", "zub_free",
    // data words
    "g_nCALLogLevel", "g_pDumpAudioFrame", "g_pDumpVideoFrame", "g_pY", "g_pU", "g_pV",
};

// Collects the names that an ELF image defines for other modules. The three type parameters select
// the 32-bit or 64-bit structures, whose layouts differ while the field names used here match.
// Fields are read in the host's byte order.
template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> defined_dynamic_symbols(const std::vector<char>& image) {
    Ehdr header;
    // Copied out rather than cast, because nothing guarantees that structures inside a char buffer
    // are suitably aligned.
    std::memcpy(&header, image.data(), sizeof header);
    std::vector<Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, sizeof(Shdr) * header.e_shnum);
    std::set<std::string> names;
    for (const Shdr& section : sections) {
        // Reads just the dynamic symbol table. The ordinary symbol table may also list internal
        // names that the loader never offers to others.
        if (section.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section holding its names.
        const Shdr& strings = sections.at(section.sh_link);
        const std::size_t count = section.sh_size / sizeof(Sym);
        for (std::size_t i = 0; i < count; ++i) {
            Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + i * sizeof(Sym), sizeof symbol);
            // The upper four bits of st_info hold the binding in both ELF classes: 0x12 gives 1, a
            // global symbol.
            const int binding = symbol.st_info >> 4;
            // Undefined entries are imports from other libraries, and local ones are not visible
            // outside. Weak definitions pass and count as exports.
            if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL) continue;
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

std::set<std::string> exported_names(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The size test comes first, so neither the magic comparison nor the class byte below reads
    // past a short or missing file.
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) {
        ADD_FAILURE() << path << " is not an ELF file";
        return {};
    }
    if (image[EI_CLASS] == ELFCLASS32) {
        return defined_dynamic_symbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(image);
    }
    return defined_dynamic_symbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(image);
}

// Returns what is in the first set and not in the second, so the argument order decides whether
// the result means missing or unexpected.
std::vector<std::string> difference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

TEST(ExportedSymbols, SharedLibraryExportsExactlyTheInterface) {
    // If the library cannot be read, this set is empty and every expected name is also reported as
    // missing.
    const std::set<std::string> actual = exported_names(ZUB_SHARED_LIBRARY_PATH);
    EXPECT_EQ(difference(kExpected, actual), std::vector<std::string>{}) << "missing exports";
    EXPECT_EQ(difference(actual, kExpected), std::vector<std::string>{}) << "unexpected exports";
}

}  // namespace
