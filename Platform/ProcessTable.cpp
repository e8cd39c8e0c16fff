/*
 * Turns the text files under a /proc folder into process records, opening them afresh on each
 * call. The helpers load a file whole, build a pid's path and pick numbers out of a status file;
 * read() combines them, taking stat first, then status, then the executable link or command line
 * if the name may have been cut. A process can end between any two of these steps, so a failure
 * gives an empty result. Only the encoded root and the boot time are kept between calls.
 */
#include "Platform/ProcessTable.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint64_t kernelThreadFlag = 0x00200000; // PF_KTHREAD

// Reads a whole small file into buffer; false when it cannot be opened.
bool slurp(const QByteArray& path, QByteArray& buffer)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Emptied first, so a caller may pass a buffer that already holds text.
    buffer.resize(0);
    char chunk[4096];
    // Reads until end of file rather than by size, since files in /proc commonly report a size of
    // 0.
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A signal interrupted the read before it got any bytes, so the same read can be
            // repeated.
            if (errno == EINTR)
                continue;
            ::close(fd);
            // The buffer may hold a partial text here; callers use it only after true.
            return false;
        }
        if (n == 0)
            break;
        buffer.append(chunk, n);
    }
    ::close(fd);
    return true;
}

QByteArray pidPath(const QByteArray& root, int32_t pid, const char* leaf)
{
    QByteArray path = root;
    path += '/';
    path += QByteArray::number(pid);
    path += '/';
    path += leaf;
    return path;
}

QString baseName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The value of "Key:" in a status file, as kB or a plain number.
std::optional<uint64_t> statusNumber(const QByteArray& status, const char* key, int field = 0)
{
    // The colon belongs to the key, and a match counts only at the start of a line, so a longer
    // key that contains this one is not taken for it.
    const QByteArray head = QByteArray(key) + ':';
    qsizetype at = -1;
    if (status.startsWith(head)) {
        at = head.size();
    } else {
        const qsizetype line = status.indexOf('\n' + head);
        if (line >= 0)
            at = line + 1 + head.size();
    }
    if (at < 0)
        return std::nullopt;
    const char* p = status.constData() + at;
    const char* end = status.constData() + status.size();
    // Walks over the numbers before the wanted one: for "Uid: 1000 0", field 0 gives 1000 and
    // field 1 gives 0. Only blanks and tabs are skipped, so a line with too few numbers ends at
    // its newline and gives nothing instead of running into the next line.
    for (int i = 0; i <= field; ++i) {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        if (p >= end || *p < '0' || *p > '9')
            return std::nullopt;
        uint64_t value = 0;
        while (p < end && *p >= '0' && *p <= '9')
            value = value * 10 + uint64_t(*p++ - '0');
        if (i == field)
            return value;
    }
    return std::nullopt;
}

} // namespace

// The encoding reads root_ after the move into it, which relies on root_ being declared before
// rootBytes_.
ProcessTable::ProcessTable(QString procRoot)
    : root_(std::move(procRoot))
    , rootBytes_(QFile::encodeName(root_))
{
}

QList<int32_t> ProcessTable::pids() const
{
    QList<int32_t> pids;
    DIR* dir = ::opendir(rootBytes_.constData());
    if (!dir)
        return pids;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Passes over ".", ".." and named entries such as "self"; the check of the end below drops
        // names like "12ab".
        if (*name < '1' || *name > '9')
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name, &end, 10);
        if (*end == '\0' && pid > 0 && pid <= INT32_MAX)
            pids.append(int32_t(pid));
    }
    ::closedir(dir);
    return pids;
}

double ProcessTable::ticksPerSecond() const
{
    static const double ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        // The fallback keeps the divisor in read() above zero.
        return value > 0 ? double(value) : 100.0;
    }();
    return ticks;
}

int64_t ProcessTable::bootTime() const
{
    if (bootTime_)
        return *bootTime_;
    int64_t boot = 0;
    QByteArray stat;
    if (slurp(rootBytes_ + "/stat", stat)) {
        const qsizetype at = stat.indexOf("\nbtime ");
        if (at >= 0)
            boot = std::strtoll(stat.constData() + at + 7, nullptr, 10);
    }
    // Kept after the first call, so start times worked out by this table share one base.
    bootTime_ = boot;
    return boot;
}

std::optional<ProcessRecord> ProcessTable::read(int32_t pid) const
{
    if (pid <= 0)
        return std::nullopt;
    QByteArray stat;
    if (!slurp(pidPath(rootBytes_, pid, "stat"), stat))
        return std::nullopt;
    // "pid (comm) state ppid …": comm may hold blanks and parentheses, so it ends at the last ')'.
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    ProcessRecord record;
    record.pid = pid;
    const QByteArray comm = stat.mid(open + 1, close - open - 1);
    record.name = QString::fromUtf8(comm);

    // Fields after the comm, numbered as in proc(5): 3 state, 4 ppid, 9 flags, 14 utime,
    // 15 stime, 22 starttime.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Field 22 is at index 19, because field 3 is at index 0: at least 20 pieces are needed.
    if (fields.size() < 20)
        return std::nullopt;
    auto field = [&](int number) { return fields.at(number - 3); };
    bool ok = true;
    record.ppid = int32_t(field(4).toLong(&ok));
    if (!ok)
        return std::nullopt;
    const uint64_t flags = field(9).toULongLong();
    record.kernelThread = (flags & kernelThreadFlag) != 0;
    record.cpuTicks = field(14).toULongLong() + field(15).toULongLong();
    const uint64_t startTicks = field(22).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    // The fraction is dropped: a boot time of 1000 and 250 ticks at 100 per second give 1002.
    record.startSeconds = bootTime() + int64_t(double(startTicks) / ticksPerSecond());

    QByteArray status;
    if (!slurp(pidPath(rootBytes_, pid, "status"), status))
        return std::nullopt;
    // The Uid line lists the real id first and the effective one second, hence field 1.
    const auto euid = statusNumber(status, "Uid", 1);
    if (!euid)
        return std::nullopt;
    record.euid = uint32_t(*euid);
    const auto anon = statusNumber(status, "RssAnon");
    const auto swap = statusNumber(status, "VmSwap");
    // Without RssAnon the footprint stays 0 and usageRead false, so unknown differs from a true
    // zero. A missing VmSwap counts as no swap. Both are in kB, hence the 1024.
    if (anon) {
        record.usageRead = true;
        record.footprintBytes = (*anon + swap.value_or(0)) * 1024;
    }

    // The kernel cuts comm to 15 bytes; the executable's name (or argv[0]'s) gives the rest.
    if (comm.size() == 15 && !record.kernelThread) {
        std::optional<QString> full = executablePath(pid);
        if (full) {
            full = baseName(*full);
            // The kernel adds this 10-character suffix to the link's target once the file is
            // unlinked, as after an upgrade.
            if (full->endsWith(QLatin1String(" (deleted)")))
                full->chop(10);
        }
        // The link may be unreadable, or name an interpreter instead of the program; argv[0] is
        // tried next.
        if (!full || !full->startsWith(record.name)) {
            QByteArray cmdline;
            if (slurp(pidPath(rootBytes_, pid, "cmdline"), cmdline) && !cmdline.isEmpty())
                full = baseName(QString::fromUtf8(cmdline.constData(), qstrnlen(cmdline.constData(), cmdline.size())));
        }
        // Only a longer name that begins with the comm replaces it: "gnome-terminal-" becomes
        // "gnome-terminal-server", while a process that named itself otherwise keeps its own name.
        if (full && full->size() > record.name.size() && full->startsWith(record.name))
            record.name = *full;
    }
    return record;
}

std::optional<QString> ProcessTable::commandLine(int32_t pid) const
{
    QByteArray raw;
    if (!slurp(pidPath(rootBytes_, pid, "cmdline"), raw))
        return std::nullopt;
    // NUL-separated arguments; an unterminated last one counts, empty trailing pieces drop.
    QList<QByteArray> pieces = raw.split('\0');
    while (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    if (pieces.isEmpty())
        return std::nullopt;
    // Empty arguments in the middle stay as extra blanks, and blanks inside arguments are not
    // quoted, so the text cannot be split back reliably.
    return QString::fromUtf8(pieces.join(' '));
}

std::optional<QString> ProcessTable::executablePath(int32_t pid) const
{
    char buffer[4096];
    const ssize_t n = ::readlink(pidPath(rootBytes_, pid, "exe").constData(), buffer, sizeof buffer);
    // readlink cuts a long target without an error, so a completely filled buffer is refused as
    // possibly incomplete.
    if (n < 1 || n >= ssize_t(sizeof buffer))
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, n));
}

std::optional<int64_t> ProcessTable::startSeconds(int32_t pid) const
{
    // Goes through the whole of read(), so it also gives nothing when the status file cannot be
    // read.
    const auto record = read(pid);
    if (!record)
        return std::nullopt;
    return record->startSeconds;
}

std::optional<QString> ProcessTable::cgroupPath(int32_t pid) const
{
    QByteArray raw;
    if (!slurp(pidPath(rootBytes_, pid, "cgroup"), raw))
        return std::nullopt;
    for (const QByteArray& line : raw.split('\n'))
        if (line.startsWith("0::"))
            return QString::fromUtf8(line.mid(3));
    return std::nullopt;
}
