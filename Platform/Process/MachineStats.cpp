// Machine-wide figures from /proc, /sys and the root file system.
#include "Platform/Process/MachineStats.h"

#include "Platform/Files/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Turns small kernel text files, statvfs and sysconf results into single machine-wide numbers. The
// object holds just its three paths, so its queries read their sources anew and may be called in
// any order; the page size is the one figure kept between calls. Text goes from SmallFile::read to
// keyedNumber, countList or a plain split. The swap figure joins several sources: swapDevices
// tells which devices live in memory, and their block statistics are taken off the kernel's own
// count. A source that cannot be read ends as an empty optional, 0 or -1, depending on the query.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "Key: value" or "Key value" lines; the number after the key, or nothing. The first line that
// starts with the key and has a number there counts. Read in place: vmstat has ~180 lines.
std::optional<uint64_t> keyedNumber(QByteArrayView text, QByteArrayView key)
{
    for (qsizetype from = 0; from < text.size();) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(from, end - from);
        // Moved on before the checks below, so a skipped line is not met again. After the last
        // line it lies past the end of the text, which stops the loop even without a closing
        // newline.
        from = end + 1;
        if (!line.startsWith(key))
            continue;
        qsizetype start = key.size();
        while (start < line.size() && isBlank(line[start]))
            ++start;
        qsizetype stop = start;
        while (stop < line.size() && !isBlank(line[stop]))
            ++stop;
        bool ok = false;
        const uint64_t value = line.sliced(start, stop - start).toULongLong(&ok);
        // A key followed by no number, or by something like "12x", does not end the search; later
        // lines still get their chance.
        if (ok)
            return value;
    }
    return std::nullopt;
}

// "0-3,5,7-8" → 7.
int countList(const QByteArray& list)
{
    int count = 0;
    for (const QByteArray& piece : list.trimmed().split(',')) {
        const QList<QByteArray> bounds = piece.split('-');
        bool okLow = false;
        bool okHigh = false;
        const int low = bounds.value(0).toInt(&okLow);
        const int high = bounds.size() == 2 ? bounds.at(1).toInt(&okHigh) : low;
        // One malformed piece voids the whole list instead of leaving a partial count. That covers
        // empty text, "3-", "1-2-3" and a reversed range such as "5-2".
        if (!okLow || (bounds.size() == 2 && !okHigh) || bounds.size() > 2 || high < low || low < 0)
            return 0;
        // Both ends belong to the range: "0-3" adds 4, "5" adds 1 and "7-8" adds 2, which makes 7.
        count += high - low + 1;
    }
    return count;
}

} // namespace

MachineStats::MachineStats(QString procRoot, QString sysRoot, QString diskPath)
    : procRoot_(std::move(procRoot))
    , sysRoot_(std::move(sysRoot))
    , diskPath_(std::move(diskPath))
{
}

uint64_t MachineStats::memTotalBytes() const
{
    const std::optional<Memory> memory = this->memory();
    return memory ? memory->totalBytes : 0;
}

std::optional<MachineStats::Memory> MachineStats::memory() const
{
    const std::optional<QByteArray> text = SmallFile::read(procRoot_ + QStringLiteral("/meminfo"));
    if (!text)
        return std::nullopt;
    // The colon closes the key, so a longer field name with the same beginning cannot match. The
    // file counts in units of 1024 bytes: a value of 8 becomes 8192.
    auto kib = [&](const char* key) { return keyedNumber(*text, QByteArray(key) + ':').value_or(0) * 1024; };
    Memory memory;
    memory.totalBytes = kib("MemTotal");
    memory.availableBytes = kib("MemAvailable");
    memory.swapTotalBytes = kib("SwapTotal");
    memory.swapFreeBytes = kib("SwapFree");
    return memory;
}

std::optional<QList<MachineStats::SwapDevice>> MachineStats::swapDevices() const
{
    const std::optional<QByteArray> text = SmallFile::read(procRoot_ + QStringLiteral("/swaps"));
    if (!text)
        return std::nullopt;
    QList<SwapDevice> devices;
    const QList<QByteArray> lines = text->split('\n');
    // The first line names the columns: Filename Type Size Used Priority.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        // The text after the final newline is an empty line; it splits into one empty field and is
        // dropped here. Used, the fourth column, must be present.
        if (fields.size() < 4 || fields.first().isEmpty())
            continue;
        SwapDevice device;
        // The kernel writes blanks in a name as \040.
        device.name = QString::fromUtf8(fields.at(0)).replace(QLatin1String("\\040"), QLatin1String(" "));
        device.inMemory = device.name.startsWith(QLatin1String("/dev/zram"));
        device.usedBytes = fields.at(3).toULongLong() * 1024;
        devices.append(device);
    }
    return devices;
}

std::optional<uint64_t> MachineStats::swapOutPages() const
{
    return swapOutPages(swapDevices());
}

// The count in vmstat covers swap of every kind, so what went to the in-memory devices is
// subtracted. Without a device list, or with an empty one, there is nothing to subtract and the
// raw count is returned.
std::optional<uint64_t> MachineStats::swapOutPages(const std::optional<QList<SwapDevice>>& devices) const
{
    const std::optional<QByteArray> text = SmallFile::read(procRoot_ + QStringLiteral("/vmstat"));
    if (!text)
        return std::nullopt;
    // The blank at the end of the key keeps a longer counter name with the same beginning from
    // matching.
    const std::optional<uint64_t> pages = keyedNumber(*text, "pswpout ");
    if (!pages || !devices || devices->isEmpty())
        return pages;
    uint64_t inMemory = 0;
    bool onDisk = false;
    for (const SwapDevice& device : *devices) {
        if (!device.inMemory) {
            onDisk = true;
            continue;
        }
        // Field 7 of the block statistics: sectors of 512 bytes written.
        const QString block = device.name.mid(device.name.lastIndexOf(QLatin1Char('/')) + 1);
        if (const auto stat = SmallFile::read(sysRoot_ + QStringLiteral("/block/") + block + QStringLiteral("/stat")))
            inMemory += stat->simplified().split(' ').value(6).toULongLong() * 512 / pageSize();
    }
    if (!onDisk)
        return 0;
    // The two counters come from separate reads and need not agree exactly. As the values are
    // unsigned, a plain subtraction could wrap round to a huge number, hence the floor at 0.
    return *pages > inMemory ? *pages - inMemory : 0;
}

uint64_t MachineStats::pageSize()
{
    static const uint64_t bytes = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? uint64_t(value) : uint64_t(4096);
    }();
    return bytes;
}

std::optional<struct statvfs> MachineStats::diskFileSystem() const
{
    // The file system that fills is the one holding the user's files: on image-based systems "/" is
    // a read-only image with nothing available, and /home is often a file system of its own.
    QStringList paths{diskPath_};
    // An empty path is resolved here and not in the constructor, so a changed home folder is
    // followed. The root is asked only if statvfs fails for the home folder.
    if (diskPath_.isEmpty())
        paths = {QDir::homePath(), QStringLiteral("/")};
    for (const QString& path : paths) {
        struct statvfs fs {};
        if (::statvfs(QFile::encodeName(path).constData(), &fs) == 0)
            return fs;
    }
    return std::nullopt;
}

uint64_t MachineStats::diskFreeBytes() const
{
    const std::optional<struct statvfs> fs = diskFileSystem();
    // f_bavail leaves out the blocks reserved for privileged users, and block counts are in units
    // of f_frsize. Both factors are widened first so the product is formed in 64 bits.
    return fs ? uint64_t(fs->f_bavail) * uint64_t(fs->f_frsize) : 0;
}

uint64_t MachineStats::diskCapacityBytes() const
{
    const std::optional<struct statvfs> fs = diskFileSystem();
    return fs ? uint64_t(fs->f_blocks) * uint64_t(fs->f_frsize) : 0;
}

double MachineStats::loadAverage() const
{
    const std::optional<QByteArray> text = SmallFile::read(procRoot_ + QStringLiteral("/loadavg"));
    if (!text)
        return 0;
    bool ok = false;
    const double load = text->simplified().split(' ').value(0).toDouble(&ok);
    // The conversion also accepts "nan" and "inf", so a successful parse alone is not enough.
    return ok && std::isfinite(load) && load >= 0 ? load : 0;
}

int MachineStats::onlineProcessors() const
{
    if (const auto list = SmallFile::read(sysRoot_ + QStringLiteral("/devices/system/cpu/online")))
        return countList(*list);
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int(count) : 0;
}

int MachineStats::gpuBusyPercent() const
{
    const QDir drm(sysRoot_ + QStringLiteral("/class/drm"));
    // Listed with plain system calls: this runs every sample, mostly to find no card at all.
    QList<std::pair<int, QString>> cards;
    if (DIR* dir = ::opendir(QFile::encodeName(drm.path()).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArrayView name(entry->d_name);
            if (!name.startsWith("card"))
                continue;
            bool ok = false;
            const int number = name.sliced(4).toInt(&ok);
            // Connector entries such as "card0-DP-1" fail the number conversion, which leaves the
            // cards themselves.
            if (ok && number >= 0)
                cards.append({number, QString::fromUtf8(name)});
        }
        ::closedir(dir);
    }
    // Directory order is arbitrary. Sorting on the number puts card2 before card10, which sorting
    // by name would not.
    std::sort(cards.begin(), cards.end());
    for (const auto& [number, entry] : cards) {
        const QString busy = drm.filePath(entry + QStringLiteral("/device/gpu_busy_percent"));
        // Reading the figure of a sleeping card wakes it; a sleeping card is idle.
        const auto status = SmallFile::read(drm.filePath(entry + QStringLiteral("/device/power/runtime_status")));
        // The busy file must exist as well, or a suspended card without that figure would answer 0
        // and hide a later card that has one.
        if (status && status->trimmed() == "suspended" && QFileInfo::exists(busy))
            return 0;
        const auto text = SmallFile::read(busy);
        if (!text)
            continue;
        bool ok = false;
        const int percent = text->trimmed().toInt(&ok);
        if (ok)
            return percent;
    }
    return -1;
}
