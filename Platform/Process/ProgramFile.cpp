// Which program file a process runs: the file itself (device and inode), and for a copy of it, its
// build.
#include "Platform/Process/ProgramFile.h"

#include "Platform/Files/Fd.h"

#include <cstring>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProgramFile {

namespace {

// Takes a file's device, inode and size from stat, and its build id from the ELF header, the
// program headers and then the note segments. One path records these for a program, and the other
// compares a second file against such a record, cheapest test first. All file reads give their own
// offset, so the descriptor's position is neither used nor moved. A short read counts as a failure
// and leaves the build id empty.
bool readAt(int fd, void* into, size_t size, off_t at)
{
    return ::pread(fd, into, size, at) == ssize_t(size);
}

// The build id among the notes of one segment, as the ELF class reads them.
template <typename Note>
QByteArray fromNotes(const std::vector<char>& notes)
{
    size_t at = 0;
    auto aligned = [](size_t n) { return (n + 3) & ~size_t(3); };
    while (at + sizeof(Note) <= notes.size()) {
        Note header;
        std::memcpy(&header, notes.data() + at, sizeof header);
        const size_t name = at + sizeof header;
        // Name and description are each padded to 4 bytes: with a 12-byte header, a 4-byte name
        // and a 20-byte id, the description starts at 16 and the next note at 36.
        const size_t description = name + aligned(header.n_namesz);
        if (description + header.n_descsz > notes.size())
            break;
        // The length 4 counts the name's closing NUL, which the comparison covers too.
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 && std::memcmp(notes.data() + name, "GNU", 4) == 0)
            return QByteArray(notes.data() + description, qsizetype(header.n_descsz));
        at = description + aligned(header.n_descsz);
    }
    return {};
}

template <typename Header, typename Segment, typename Note>
QByteArray buildIdOf(int fd)
{
    Header header;
    // The loop below steps by sizeof(Segment), so a table with entries of another size would be
    // misread.
    if (!readAt(fd, &header, sizeof header, 0) || header.e_phentsize != sizeof(Segment) || header.e_phnum > 256)
        return {};
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Segment segment;
        if (!readAt(fd, &segment, sizeof segment, off_t(header.e_phoff + i * sizeof segment)))
            return {};
        // An empty or oversized note segment is passed over, and a later one may still hold the
        // id.
        if (segment.p_type != PT_NOTE || segment.p_filesz == 0 || segment.p_filesz > 64 * 1024)
            continue;
        std::vector<char> notes(size_t(segment.p_filesz));
        if (!readAt(fd, notes.data(), notes.size(), off_t(segment.p_offset)))
            return {};
        if (QByteArray id = fromNotes<Note>(notes); !id.isEmpty())
            return id;
    }
    return {};
}

Identity identity(const struct stat& st)
{
    return {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), {}};
}

} // namespace

QByteArray buildId(int fd)
{
    unsigned char ident[EI_NIDENT];
    if (!readAt(fd, ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return {};
    if (ident[EI_CLASS] == ELFCLASS64)
        return buildIdOf<Elf64_Ehdr, Elf64_Phdr, Elf64_Nhdr>(fd);
    if (ident[EI_CLASS] == ELFCLASS32)
        return buildIdOf<Elf32_Ehdr, Elf32_Phdr, Elf32_Nhdr>(fd);
    return {};
}

std::optional<Identity> of(const QByteArray& path)
{
    const Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // The open descriptor is examined, not the path again, so the identity and build id describe
    // one file even if the path is replaced meanwhile.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    Identity id = identity(st);
    id.buildId = buildId(fd.get());
    return id;
}

bool isProgram(const QByteArray& path, const Identity& program)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (uint64_t(st.st_dev) == program.device && uint64_t(st.st_ino) == program.inode)
        return true;
    // Without a recorded id, two files that both lack one would compare equal on size alone.
    if (int64_t(st.st_size) != program.size || program.buildId.isEmpty())
        return false;
    const Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    return fd && buildId(fd.get()) == program.buildId;
}

} // namespace ProgramFile
