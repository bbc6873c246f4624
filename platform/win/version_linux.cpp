// Reads the version block of an executable out of its ".orris_version" ELF section.
#include "win/version.h"

#include "win/systrace.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compared including its terminating zero, so a longer name with the same prefix does not match.
constexpr char sectionName[] = ".orris_version";
constexpr char blockMagic[8] = {'O', 'R', 'R', 'I', 'S', 'V', 'E', 'R'};
constexpr DWORD headerSize = 16; // magic, size, offset of the fixed information

// Matches the start of the block byte for byte; the fields are read as stored, and only
// little-endian files are accepted.
struct BlockHeader {
    char magic[8];
    DWORD size;
    DWORD fixedOffset;
};
static_assert(sizeof(BlockHeader) == headerSize);

class File {
public:
    // If open or fstat fails, size_ stays 0, so every later read fails.
    explicit File(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
            size_ = static_cast<std::uint64_t>(st.st_size);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    // Reads exactly n bytes at offset; false when the file ends before.
    bool read(std::uint64_t offset, void* out, std::uint64_t n) const {
        // Written so that offset + n cannot wrap: with size 100, offset 90 and n 20, 20 > 10
        // rejects the read.
        if (offset > size_ || n > size_ - offset) {
            return false;
        }
        return ::pread(fd_, out, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

struct Section {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The section headers of both ELF classes, read into one shape.
template <class Ehdr, class Shdr> std::optional<Section> findSection(const File& f, DWORD& error) {
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    Ehdr eh{};
    // The entry size must match the struct being read; an e_shoff of 0 means the file has no
    // section table.
    if (!f.read(0, &eh, sizeof eh) || eh.e_shentsize != sizeof(Shdr) || eh.e_shoff == 0) {
        return std::nullopt;
    }
    auto header = [&](std::uint64_t i, Shdr& sh) {
        return f.read(eh.e_shoff + i * sizeof(Shdr), &sh, sizeof sh);
    };
    Shdr first{};
    if (!header(0, first)) {
        return std::nullopt;
    }
    // Files with very many sections keep the real counts in the first section header.
    std::uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
    std::uint64_t namesIndex = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.sh_link;
    Shdr names{};
    // The 65536 cap bounds the loop when a corrupt first header supplies the count.
    if (count > 65536 || namesIndex >= count || !header(namesIndex, names)) {
        return std::nullopt;
    }
    // From here the file is a readable ELF file that lacks the section, so the error changes.
    error = ERROR_RESOURCE_DATA_NOT_FOUND;
    // Index 0 is the null section, so the search starts at 1.
    for (std::uint64_t i = 1; i < count; ++i) {
        Shdr sh{};
        if (!header(i, sh)) {
            return std::nullopt;
        }
        char name[sizeof sectionName] = {};
        // SHT_NOBITS sections have no bytes in the file. The read stops at the end of the string
        // table, and the buffer was zeroed, so a name running into the table's end compares as
        // shorter.
        if (sh.sh_name >= names.sh_size || sh.sh_type == SHT_NOBITS ||
            !f.read(names.sh_offset + sh.sh_name, name,
                    std::min<std::uint64_t>(sizeof name, names.sh_size - sh.sh_name))) {
            continue;
        }
        if (std::memcmp(name, sectionName, sizeof sectionName) == 0) {
            // The first match wins.
            return Section{sh.sh_offset, sh.sh_size};
        }
    }
    return std::nullopt;
}

// The file's version block; empty with the error code when there is none.
std::string readBlock(LPCSTR fileName, DWORD& error) {
    if (fileName == nullptr) {
        error = ERROR_FILE_NOT_FOUND;
        return {};
    }
    File f(fileName);
    if (!f.ok()) {
        // Errno comes from open, since ok() looks only at the descriptor.
        error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : platform::winErrorFromErrno(errno);
        return {};
    }
    unsigned char ident[EI_NIDENT] = {};
    // Only little-endian ELF files are accepted, which matches how BlockHeader is read.
    if (!f.read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        ident[EI_DATA] != ELFDATA2LSB) {
        error = ERROR_RESOURCE_TYPE_NOT_FOUND;
        return {};
    }
    std::optional<Section> s;
    if (ident[EI_CLASS] == ELFCLASS64) {
        s = findSection<Elf64_Ehdr, Elf64_Shdr>(f, error);
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        s = findSection<Elf32_Ehdr, Elf32_Shdr>(f, error);
    } else {
        error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    }
    if (!s) {
        return {};
    }

    BlockHeader h{};
    // The section must hold the header and the magic must match. The declared size must fit in the
    // section, and the fixed information must start after the header and end inside the block.
    if (s->size < headerSize || !f.read(s->offset, &h, sizeof h) ||
        std::memcmp(h.magic, blockMagic, sizeof blockMagic) != 0 || h.size < headerSize || h.size > s->size ||
        h.fixedOffset < headerSize || h.fixedOffset > h.size - sizeof(VS_FIXEDFILEINFO)) {
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return {};
    }
    // Only the declared size is kept, not the whole section.
    std::string block(h.size, '\0');
    if (!f.read(s->offset, block.data(), h.size)) {
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return {};
    }
    error = ERROR_SUCCESS;
    return block;
}

} // namespace

// Returns 0 on failure; the last error, from readBlock, says why.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle != nullptr) {
        *handle = 0;
    }
    DWORD error = 0;
    std::string block = readBlock(fileName, error);
    SetLastError(error);
    return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD /*handle*/, DWORD len, LPVOID data) {
    DWORD error = 0;
    std::string block = readBlock(fileName, error);
    if (block.empty()) {
        SetLastError(error);
        return FALSE;
    }
    // At least the header must fit, because its size field is rewritten below.
    if (data == nullptr || len < headerSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Copies the smaller of the two sizes: with len 100 and a 300-byte block, 100 bytes are copied
    // and the size field then reads 100.
    DWORD n = len < block.size() ? len : static_cast<DWORD>(block.size());
    std::memcpy(data, block.data(), n);
    // A cut block records its cut size, so that VerQueryValueA never reads past it.
    std::memcpy(static_cast<char*>(data) + offsetof(BlockHeader, size), &n, sizeof n);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* len) {
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || len == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BlockHeader h{};
    std::memcpy(&h, block, sizeof h);
    // Only the root query "\\" is answered. The fixed information must fit within the recorded
    // size, so a block cut too short for it fails here.
    if (std::memcmp(h.magic, blockMagic, sizeof blockMagic) != 0 || std::strcmp(subBlock, "\\") != 0 ||
        h.fixedOffset < headerSize || h.size < h.fixedOffset ||
        h.size - h.fixedOffset < sizeof(VS_FIXEDFILEINFO)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *buffer = const_cast<char*>(static_cast<const char*>(block) + h.fixedOffset);
    *len = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}
