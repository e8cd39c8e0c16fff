// The process table under a /proc folder: each process as the kernel tells it.
#include "Platform/Process/ProcessTable.h"

#include "Platform/Files/SmallFile.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <span>
#include <pthread.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint64_t kernelThreadFlag = 0x00200000; // PF_KTHREAD
constexpr qsizetype commLength = 15;              // TASK_COMM_LEN - 1

// A file of one process, under the table's folder: its files hand over all they have in one read.
// The kernel writes stat, statm and cgroup in a few hundred bytes and status in under 2 KB; a
// larger one (a folder made to look like /proc) is not read whole, nor believed.
constexpr qsizetype mostProcessFile = 64 * 1024;

bool slurp(int root, const char* path, QByteArray& buffer)
{
    bool cut = false;
    return SmallFile::read(root, path, buffer, SmallFile::End::shortRead, mostProcessFile, cut) && !cut;
}

// The same for a file of one process held open, read again from its start.
bool slurpAgain(int fd, QByteArray& buffer)
{
    bool cut = false;
    return SmallFile::readAgain(fd, buffer, SmallFile::End::shortRead, mostProcessFile, cut) && !cut;
}

// "<pid>/<leaf>" with its terminating zero, relative to the table's folder: a sample opens a few of
// these for every process, and a path from an open folder spares the kernel walking to it.
struct PidPath {
    char bytes[64];
    const char* constData() const { return bytes; }
};

PidPath pidPath(int32_t pid, const char* leaf)
{
    PidPath path;
    char digits[12];
    int n = 0;
    for (uint32_t v = uint32_t(pid); n == 0 || v > 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    char* p = path.bytes;
    while (n > 0)
        *p++ = digits[--n];
    *p++ = '/';
    const size_t room = sizeof path.bytes - size_t(p - path.bytes) - 1;
    const size_t leafSize = std::min(std::strlen(leaf), room);
    std::memcpy(p, leaf, leafSize);
    p[leafSize] = '\0';
    return path;
}

// A process's folder, as its files are opened from it: the table's folder and the pid.
struct ProcessFolder {
    int fd = -1;
    int32_t pid = 0;

    PidPath path(const char* leaf) const { return pidPath(pid, leaf); }
};

QByteArray baseName(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// A decimal number filling [p, end) exactly.
std::optional<uint64_t> parseUnsigned(const char* p, const char* end)
{
    if (p == end)
        return std::nullopt;
    uint64_t value = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(*p - '0');
    }
    return value;
}

// The figures of /proc/PID/stat that the table uses.
struct StatFields {
    QByteArrayView comm;     // into the buffer read
    char state = 0;
    int32_t ppid = 0;
    uint64_t flags = 0;
    uint64_t ticks = 0;      // utime + stime
    uint64_t startTicks = 0; // since boot
    uint32_t terminal = 0;   // the controlling terminal's device number; 0 for none
    int32_t session = 0;     // the session's id; 0 where its leader is not seen here
    uint64_t argStart = 0;   // 0 where the kernel hides it or is too old to tell
    uint64_t argEnd = 0;
    uint64_t faults = 0;     // minflt + majflt
    uint64_t residentPages = 0;
};

// Where the field starting at p ends: at the next blank or newline, or at the end.
const char* fieldEnd(const char* p, const char* end)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time where sixteen are left: a stat line is some fifty fields.
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i newline = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, newline)));
        if (found != 0)
            return p + __builtin_ctz(unsigned(found));
    }
#endif
    while (p < end && *p != ' ' && *p != '\n')
        ++p;
    return p;
}

// "pid (comm) state ppid …": comm may hold blanks and parentheses, so it ends at the last ')'.
// Fields after it are numbered as in proc(5): 3 state, 4 ppid, 6 session, 7 tty_nr, 9 flags, 10 minflt,
// 12 majflt, 14 utime, 15 stime, 22 starttime, 24 rss, 48 arg_start, 49 arg_end (since Linux 3.5).
std::optional<StatFields> parseStat(const QByteArray& stat)
{
    const char* const begin = stat.constData();
    const char* const end = begin + stat.size();
    const auto* open = static_cast<const char*>(std::memchr(begin, '(', size_t(stat.size())));
    const auto* close = static_cast<const char*>(::memrchr(begin, ')', size_t(stat.size())));
    if (!open || !close || close < open || close + 2 > end)
        return std::nullopt;
    // Fields 3 to 49, each up to the next blank; those after 22 may be missing. One pass reads the
    // ones used as numbers and steps over the rest: every process's stat is parsed at every sample.
    auto bit = [](int field) { return uint64_t(1) << field; };
    constexpr int last = 49;
    const uint64_t used = bit(4) | bit(6) | bit(7) | bit(9) | bit(10) | bit(12) | bit(14) | bit(15) | bit(22) | bit(24)
        | bit(48) | bit(49);
    std::array<uint64_t, last + 1> values{};
    uint64_t read = 0; // the fields read as numbers
    char state = 0;
    const char* p = close + 2;
    int field = 3;
    for (; field <= last && p < end; ++field) {
        const char* from = p;
        p = fieldEnd(p, end);
        if (p == from)
            break;
        if (used & bit(field)) {
            if (const auto value = parseUnsigned(from, p)) {
                values[size_t(field)] = *value;
                read |= bit(field);
            }
        }
        if (field == 3)
            state = *from;
        if (p < end)
            ++p;
    }
    // Starttime (22) is the last field every kernel writes: a line short of it reads as none below.
    auto number = [&](int f) { return read & bit(f) ? std::optional(values[size_t(f)]) : std::nullopt; };
    const auto ppid = number(4);
    const auto flags = number(9);
    const auto utime = number(14);
    const auto stime = number(15);
    const auto start = number(22);
    if (!ppid || !flags || !utime || !stime || !start || *ppid > uint64_t(INT32_MAX))
        return std::nullopt;
    StatFields fields;
    fields.comm = QByteArrayView(open + 1, close);
    fields.state = state;
    fields.ppid = int32_t(*ppid);
    fields.flags = *flags;
    fields.ticks = *utime + *stime;
    fields.startTicks = *start;
    if (const auto tty = number(7); tty && *tty <= UINT32_MAX)
        fields.terminal = uint32_t(*tty);
    if (const auto session = number(6); session && *session <= uint64_t(INT32_MAX))
        fields.session = int32_t(*session);
    fields.faults = number(10).value_or(0) + number(12).value_or(0);
    fields.residentPages = number(24).value_or(0);
    fields.argStart = number(48).value_or(0);
    fields.argEnd = number(49).value_or(0);
    return fields;
}

std::optional<StatFields> readStat(int root, int32_t pid, QByteArray& buffer)
{
    if (pid <= 0 || !slurp(root, pidPath(pid, "stat").constData(), buffer))
        return std::nullopt;
    return parseStat(buffer);
}

// The target of /proc/PID/exe as bytes; empty when it cannot be read.
QByteArray executableBytes(const ProcessFolder& at)
{
    char buffer[4096];
    const ssize_t n = ::readlinkat(at.fd, at.path("exe").constData(), buffer, sizeof buffer);
    return n > 0 && n < ssize_t(sizeof buffer) ? QByteArray(buffer, n) : QByteArray();
}

// The values of "Key:" in a status file, as kB or plain numbers: as many as `values` holds, each
// one there or none. Gives where the values end, or null. The status of every new process is read
// through here, so nothing is allocated.
const char* statusNumbers(QByteArrayView status, const char* key, std::span<uint64_t> values)
{
    // "\nKey:" on the stack.
    char needle[32];
    const size_t length = std::strlen(key);
    if (length + 2 > sizeof needle)
        return nullptr;
    needle[0] = '\n';
    std::memcpy(needle + 1, key, length);
    needle[length + 1] = ':';
    const QByteArrayView head(needle + 1, qsizetype(length + 1));
    const char* p = nullptr;
    const char* end = status.data() + status.size();
    if (status.startsWith(head)) {
        p = status.data() + head.size();
    } else if (const void* line = ::memmem(status.data(), size_t(status.size()), needle, length + 2)) {
        p = static_cast<const char*>(line) + 1 + head.size();
    } else {
        return nullptr;
    }
    for (uint64_t& value : values) {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        if (p >= end || *p < '0' || *p > '9')
            return nullptr;
        value = 0;
        while (p < end && *p >= '0' && *p <= '9')
            value = value * 10 + uint64_t(*p++ - '0');
    }
    return p;
}

std::optional<uint64_t> statusNumber(QByteArrayView status, const char* key)
{
    uint64_t value = 0;
    return statusNumbers(status, key, std::span(&value, 1)) ? std::optional(value) : std::nullopt;
}

// The same for a key the kernel writes after the one that ended at `after`, looked for from there
// first: a status file is read in one pass where its lines are in the kernel's order.
std::optional<uint64_t> statusNumberAfter(QByteArrayView status, const char*& after, const char* key)
{
    uint64_t value = 0;
    const char* end = statusNumbers(QByteArrayView(after, status.data() + status.size()), key, std::span(&value, 1));
    if (!end)
        end = statusNumbers(status, key, std::span(&value, 1));
    if (!end)
        return std::nullopt;
    after = end;
    return value;
}

long clockTicks()
{
    static const long ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? value : 100L;
    }();
    return ticks;
}

} // namespace

ProcessTable::ProcessTable(QString procRoot)
    : ProcessTable(procRoot, procRoot == QLatin1String("/proc") ? Reading::cheapest : Reading::status)
{
}

ProcessTable::ProcessTable(QString procRoot, Reading reading)
    : root_(std::move(procRoot))
    , rootBytes_(QFile::encodeName(root_))
    , reading_(reading)
    , boot_(bootTime())
{
    // Kept open for the table's life; a folder that cannot be opened reads as an empty table.
    const int fd = ::open(rootBytes_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    rootFd_ = std::shared_ptr<const int>(new int(fd), [](const int* fd) {
        if (*fd >= 0)
            ::close(*fd);
        delete fd;
    });
}

namespace {

// The positive decimal entries of a folder with their inode numbers, in directory order. The
// entries come straight from getdents64 into a buffer the thread keeps: a directory stream would
// take a fresh 32 KB from the heap at every listing.
// Fills `entries` anew, within the room it has: a wave of processes would otherwise grow the list
// a step at a time, each step a search of a heap the last wave left full of freed blocks.
void numericEntries(int at, const char* folder, QList<ProcessEntry>& entries)
{
    entries.clear();
    const int fd = ::openat(at, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(dirent64) thread_local std::array<char, 32 * 1024> buffer;
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (*name < '1' || *name > '9')
                continue;
            uint64_t id = 0;
            const char* digit = name;
            for (; *digit >= '0' && *digit <= '9' && id <= INT32_MAX; ++digit)
                id = id * 10 + uint64_t(*digit - '0');
            if (*digit == '\0' && id <= INT32_MAX)
                entries.append(ProcessEntry{int32_t(id), uint64_t(entry->d_ino)});
        }
    }
    ::close(fd);
}

QList<ProcessEntry> numericEntries(int at, const char* folder)
{
    QList<ProcessEntry> entries;
    numericEntries(at, folder, entries);
    return entries;
}

QList<int32_t> ids(const QList<ProcessEntry>& entries)
{
    QList<int32_t> ids;
    ids.reserve(entries.size());
    for (const ProcessEntry& e : entries)
        ids.append(e.pid);
    return ids;
}

} // namespace

QList<ProcessEntry> ProcessTable::entries() const
{
    return numericEntries(rootFd(), ".");
}

void ProcessTable::entries(QList<ProcessEntry>& into) const
{
    numericEntries(rootFd(), ".", into);
}

QList<int32_t> ProcessTable::pids() const
{
    return ids(entries());
}

QList<int32_t> ProcessTable::threads(int32_t pid) const
{
    return ids(numericEntries(rootFd(), pidPath(pid, "task").constData()));
}

double ProcessTable::ticksPerSecond() const
{
    return double(clockTicks());
}

int64_t ProcessTable::bootTime() const
{
    // Read once per folder for the whole run: btime is fixed, and every table (the scanner's,
    // the ender's) must turn start ticks into the same second, or a start-time check fails.
    static QMutex mutex;
    static QHash<QByteArray, int64_t> known;
    QMutexLocker lock(&mutex);
    if (const auto it = known.constFind(rootBytes_); it != known.constEnd())
        return *it;
    int64_t boot = 0;
    QByteArray stat;
    if (SmallFile::read((rootBytes_ + "/stat").constData(), stat, SmallFile::End::shortRead)) {
        const qsizetype at = stat.indexOf("\nbtime ");
        if (at >= 0)
            boot = std::strtoll(stat.constData() + at + 7, nullptr, 10);
    }
    known.insert(rootBytes_, boot);
    return boot;
}

namespace {

// The record's fields from stat; what a kernel thread needs is all there.
ProcessRecord fromStat(int32_t pid, const StatFields& stat, int64_t bootTime, const ProcessRecord* last = nullptr)
{
    ProcessRecord record;
    record.pid = pid;
    record.ppid = stat.ppid;
    record.kernelThread = (stat.flags & kernelThreadFlag) != 0;
    record.cpuTicks = stat.ticks;
    record.startTicks = stat.startTicks;
    record.terminal = stat.terminal;
    record.session = stat.session;
    record.startSeconds = bootTime + int64_t(stat.startTicks / uint64_t(clockTicks()));
    record.state = stat.state;
    record.argStart = stat.argStart;
    record.argEnd = stat.argEnd;
    record.faults = stat.faults;
    record.residentPages = stat.residentPages;
    // The name rarely changes: the last record's copy is shared rather than made again.
    record.comm = last && last->comm == stat.comm ? last->comm : stat.comm.toByteArray();
    return record;
}

// The real and effective uids and the footprint (RssAnon + VmSwap) from /proc/PID/status.
bool readStatus(const ProcessFolder& at, ProcessRecord& record, QByteArray& buffer)
{
    if (!slurp(at.fd, at.path("status").constData(), buffer))
        return false;
    // "Uid:" gives the real uid, then the effective one.
    std::array<uint64_t, 2> uids{};
    const char* after = statusNumbers(buffer, "Uid", uids);
    if (!after)
        return false;
    record.ruid = uint32_t(uids[0]);
    record.euid = uint32_t(uids[1]);
    const auto anon = statusNumberAfter(buffer, after, "RssAnon");
    const auto swap = statusNumberAfter(buffer, after, "VmSwap");
    if (anon) {
        record.usageRead = true;
        record.footprintBytes = (*anon + swap.value_or(0)) * 1024;
    }
    return true;
}

long pageSize()
{
    static const long size = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? value : 4096L;
    }();
    return size;
}

// The effective uid from the owner of /proc/PID (the kernel gives the folder the task's euid, as
// ps reads it), the real uid from `last` (the same process, as the caller checked) while the
// effective one stays, and the anonymous memory from statm: "size resident shared …", in pages,
// where resident is anonymous + file + shared memory pages and shared the last two. The footprint
// is taken over where faults and resident pages tell that the memory stayed as it was. When the
// effective uid moved, status gives all.
bool readOwnerAndStatm(const ProcessFolder& at, ProcessRecord& record, QByteArray& buffer, const ProcessRecord& last)
{
    const bool ran = record.cpuTicks != last.cpuTicks || record.faults != last.faults || record.state != last.state;
    if (ran || last.ownerAge + 1 >= ProcessTable::ownerRecheck) {
        struct stat folder {};
        if (::fstatat(at.fd, at.path(".").constData(), &folder, 0) != 0)
            return false;
        if (uint32_t(folder.st_uid) != last.euid)
            return readStatus(at, record, buffer);
    } else {
        record.ownerAge = uint8_t(last.ownerAge + 1);
    }
    record.euid = last.euid;
    record.ruid = last.ruid;
    if (last.usageRead && last.faults == record.faults && last.residentPages == record.residentPages) {
        record.usageRead = true;
        record.footprintBytes = last.footprintBytes;
        return true;
    }
    if (!slurp(at.fd, at.path("statm").constData(), buffer))
        return false;
    const char* p = buffer.constData();
    const char* const end = p + buffer.size();
    std::array<uint64_t, 3> pages{};
    for (uint64_t& value : pages) {
        const char* from = p;
        while (p < end && *p >= '0' && *p <= '9')
            value = value * 10 + uint64_t(*p++ - '0');
        if (p == from || p == end || *p != ' ')
            return false;
        ++p;
    }
    // A zombie's statm is all zeros, as status has no RssAnon for it.
    if (pages[0] == 0)
        return true;
    record.usageRead = true;
    record.footprintBytes = (pages[1] - std::min(pages[2], pages[1])) * uint64_t(pageSize());
    return true;
}

// The command line's first ProcessTable::maxCommandBytes; `cut` tells whether it held more.
bool readArguments(const ProcessFolder& at, QByteArray& raw, bool& cut)
{
    return SmallFile::read(at.fd, at.path("cmdline").constData(), raw, SmallFile::End::shortRead,
                           ProcessTable::maxCommandBytes, cut);
}

// The arguments joined by single blanks; nothing when there are none. An unterminated last one
// counts, empty trailing pieces drop. A command line read in part ends with "…", cut at the start
// of a character.
std::optional<CommandLine> joinedArguments(const QByteArray& raw, bool cut = false)
{
    qsizetype size = raw.size();
    if (cut) {
        while (size > 0 && (uchar(raw.at(size - 1)) & 0xC0) == 0x80)
            --size;
        if (size > 0 && (uchar(raw.at(size - 1)) & 0x80))
            --size;
    }
    while (size > 0 && raw.at(size - 1) == '\0')
        --size;
    if (size == 0)
        return std::nullopt;
    static constexpr char ellipsis[] = "\xE2\x80\xA6";
    const qsizetype tail = cut ? qsizetype(sizeof ellipsis - 1) : 0;
    // Copied once, its separators turned to blanks, noting on the way whether any byte is not ASCII.
    const auto* from = reinterpret_cast<const uchar*>(raw.constData());
    QByteArray joined(size + tail, Qt::Uninitialized);
    auto* to = reinterpret_cast<uchar*>(joined.data());
    uchar high = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a wave's command lines are kilobytes each.
    const __m128i zero = _mm_setzero_si128();
    const __m128i blank = _mm_set1_epi8(' ');
    __m128i highs = zero;
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        highs = _mm_or_si128(highs, bytes);
        const __m128i nul = _mm_cmpeq_epi8(bytes, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_andnot_si128(nul, bytes), _mm_and_si128(nul, blank)));
    }
    if (_mm_movemask_epi8(highs) != 0)
        high = 0x80;
#endif
    for (; i < size; ++i) {
        high |= from[i];
        to[i] = from[i] ? from[i] : uchar(' ');
    }
    if (cut)
        std::memcpy(to + size, ellipsis, size_t(tail));
    return CommandLine::fromUtf8(std::move(joined), !cut && !(high & 0x80));
}

} // namespace

std::optional<ProcessRecord> ProcessTable::read(int32_t pid) const
{
    QByteArray buffer;
    const std::optional<StatFields> stat = readStat(rootFd(), pid, buffer);
    if (!stat)
        return std::nullopt;
    ProcessRecord record = fromStat(pid, *stat, boot_);
    // Kernel threads run as root with no memory of their own; a desktop has hundreds of them.
    if (record.kernelThread) {
        record.name = QString::fromUtf8(record.comm);
        return record;
    }
    if (!readStatus(ProcessFolder{rootFd(), pid}, record, buffer))
        return std::nullopt;
    record.name = identity(pid, record.comm).name;
    return record;
}

namespace {

// The record from stat completed with its owner and memory, read from `at`.
std::optional<ProcessRecord> completed(ProcessTable::Reading reading, const ProcessFolder& at, ProcessRecord record, bool swapInUse,
                                       const ProcessRecord* last, QByteArray& buffer)
{
    if (record.kernelThread)
        return record;
    // A process that has exited (waiting to be reaped) has no memory left, and its users are the
    // ones it had: nothing more is read of it. A wave of processes whose parent reaps them late
    // leaves thousands of these.
    if (last && record.endedSince(*last)) {
        record.euid = last->euid;
        record.ruid = last->ruid;
        return record;
    }
    // A process first seen or one that execs (and may have changed its uids) is read in full.
    const bool cheap = reading == ProcessTable::Reading::cheapest && !swapInUse && last && last->sameProcess(record);
    const bool read = cheap ? readOwnerAndStatm(at, record, buffer, *last) : readStatus(at, record, buffer);
    if (!read)
        return std::nullopt;
    return record;
}

// How many processes' files the program may hold open at once; none until allowKeptFiles().
std::atomic<qsizetype> keptLimit{0};
std::atomic<qsizetype> keptCount{0};

// The soft limit of open files the program started with, which every program it starts gets back:
// many still use select(), which breaks on descriptors past 1,024 where they used to get EMFILE.
rlimit startLimit {};

void restoreStartLimit()
{
    ::setrlimit(RLIMIT_NOFILE, &startLimit);
}

} // namespace

struct OpenProcess::File {
    int stat = -1;
    uint64_t inode = 0;

    File() { ++keptCount; }
    ~File()
    {
        if (stat >= 0)
            ::close(stat);
        --keptCount;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

void ProcessTable::allowKeptFiles()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // Enough for tens of thousands of processes; a larger limit only slows the programs that close
    // every descriptor up to it.
    constexpr rlim_t most = 65536;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, most);
    if (limit.rlim_cur < wanted) {
        static std::once_flag once;
        std::call_once(once, [&] {
            startLimit = limit;
            // Qt starts programs (QProcess::startDetached, the desktop's opener behind
            // QDesktopServices) with fork(), whose child runs this before it execs.
            ::pthread_atfork(nullptr, nullptr, &restoreStartLimit);
        });
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    setKeptOpenLimit(limit.rlim_cur == RLIM_INFINITY ? qsizetype(most - reservedFiles)
                                                     : std::max<qsizetype>(0, qsizetype(limit.rlim_cur) - reservedFiles));
}

void ProcessTable::setKeptOpenLimit(qsizetype most)
{
    keptLimit = most;
}

qsizetype ProcessTable::keptOpen()
{
    return keptCount;
}

std::optional<ProcessRecord> ProcessTable::sample(int32_t pid, bool swapInUse, const ProcessRecord* last) const
{
    // A sample reads thousands of files on its thread: one buffer serves them all.
    thread_local QByteArray buffer;
    const std::optional<StatFields> stat = readStat(rootFd(), pid, buffer);
    if (!stat)
        return std::nullopt;
    return completed(reading_, ProcessFolder{rootFd(), pid}, fromStat(pid, *stat, boot_, last), swapInUse, last, buffer);
}

std::optional<ProcessRecord> ProcessTable::sample(const ProcessEntry& entry, bool swapInUse, const ProcessRecord* last,
                                                  OpenProcess& open) const
{
    const int32_t pid = entry.pid;
    // Files of the live /proc only: a fixture's are rewritten by replacing them.
    if (reading_ != Reading::cheapest || pid <= 0) {
        open = {};
        return sample(pid, swapInUse, last);
    }
    thread_local QByteArray buffer;
    // The file held tells of the process that was under the pid when it was opened: another one
    // there (a new inode), or the process gone (the read fails), and it is opened anew.
    if (open.file_ && (open.file_->inode != entry.inode || !slurpAgain(open.file_->stat, buffer)))
        open = {};
    if (!open.file_) {
        // Beyond the limit, or listed without the folder's inode (nothing would tell whose a held
        // file is once the pid has gone to another process), a process is read without holding.
        if (keptCount >= keptLimit || entry.inode == 0)
            return sample(pid, swapInUse, last);
        // The stat file held keeps its folder's entry, and so the inode the listing gave: should
        // the pid go to another process, the next listing gives another one. A file that cannot
        // be held (the process ended, or no descriptor is left) is read as the unheld are.
        auto file = std::make_shared<OpenProcess::File>();
        file->inode = entry.inode;
        file->stat = ::openat(rootFd(), pidPath(pid, "stat").constData(), O_RDONLY | O_CLOEXEC);
        if (file->stat < 0 || !slurpAgain(file->stat, buffer))
            return sample(pid, swapInUse, last);
        open.file_ = std::move(file);
    }
    const std::optional<StatFields> stat = parseStat(buffer);
    if (!stat) {
        open = {};
        return std::nullopt;
    }
    return completed(reading_, ProcessFolder{rootFd(), pid}, fromStat(pid, *stat, boot_, last), swapInUse, last, buffer);
}

bool ProcessTable::swapInUse() const
{
    if (reading_ == Reading::status)
        return true;
    struct sysinfo info {};
    // Unknown counts as in use: status then gives the swap as well.
    return ::sysinfo(&info) != 0 || info.totalswap > info.freeswap;
}

namespace {

// identity() read from `at`.
ProcessIdentity identityAt(const ProcessFolder& at, const QByteArray& comm)
{
    ProcessIdentity identity;
    // A sample reads the command of every new process on its thread: one buffer serves them all.
    thread_local QByteArray arguments;
    bool cut = false;
    const bool argumentsRead = readArguments(at, arguments, cut);
    QByteArray exe;
    bool exeRead = false;
    auto executable = [&]() -> const QByteArray& {
        if (!exeRead) {
            exe = executableBytes(at);
            exeRead = true;
        }
        return exe;
    };

    // The kernel cuts comm to 15 bytes (possibly inside a UTF-8 sequence, so compare bytes); the
    // executable's name, or argv[0]'s, gives the rest.
    QByteArray name = comm;
    if (name.size() == commLength) {
        auto extends = [&](const QByteArray& full) { return full.size() > name.size() && full.startsWith(name); };
        QByteArray full = baseName(executable());
        if (full.endsWith(" (deleted)"))
            full.chop(10);
        if (!extends(full) && argumentsRead)
            full = baseName(QByteArray(arguments.constData(), qstrnlen(arguments.constData(), arguments.size())));
        if (extends(full))
            name = full;
    }
    identity.name = QString::fromUtf8(name);

    if (auto command = argumentsRead ? joinedArguments(arguments, cut) : std::nullopt) {
        identity.command = std::move(*command);
        identity.commandRead = true;
    } else if (!executable().isEmpty()) {
        identity.command = QFile::decodeName(executable());
    } else {
        identity.command = identity.name;
    }
    return identity;
}

} // namespace

ProcessIdentity ProcessTable::identity(int32_t pid, const QByteArray& comm) const
{
    return identityAt(ProcessFolder{rootFd(), pid}, comm);
}

std::optional<uint64_t> ProcessTable::proportionalFootprint(int32_t pid) const
{
    const ProcessFolder at{rootFd(), pid};
    thread_local QByteArray buffer;
    if (!slurp(at.fd, at.path("smaps_rollup").constData(), buffer))
        return std::nullopt;
    const auto anon = statusNumber(buffer, "Pss_Anon");
    if (!anon)
        return std::nullopt;
    return (*anon + statusNumber(buffer, "SwapPss").value_or(0)) * 1024;
}

std::optional<QString> ProcessTable::commandLine(int32_t pid) const
{
    QByteArray raw;
    bool cut = false;
    if (!readArguments(ProcessFolder{rootFd(), pid}, raw, cut))
        return std::nullopt;
    const std::optional<CommandLine> command = joinedArguments(raw, cut);
    if (!command)
        return std::nullopt;
    return command->text();
}

std::optional<QString> ProcessTable::executablePath(int32_t pid) const
{
    const QByteArray path = executableBytes(ProcessFolder{rootFd(), pid});
    if (path.isEmpty())
        return std::nullopt;
    return QFile::decodeName(path);
}

std::optional<QString> ProcessTable::workingFolder(int32_t pid) const
{
    char buffer[4096];
    const ssize_t n = ::readlinkat(rootFd(), pidPath(pid, "cwd").constData(), buffer, sizeof buffer);
    if (n <= 0 || n >= ssize_t(sizeof buffer))
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, n));
}

std::optional<QByteArray> ProcessTable::environment(int32_t pid) const
{
    QByteArray raw;
    bool cut = false;
    // A larger environment is taken in part, as far as the limit.
    if (!SmallFile::read(rootFd(), pidPath(pid, "environ").constData(), raw, SmallFile::End::shortRead,
                         maxEnvironmentBytes, cut))
        return std::nullopt;
    return raw;
}

std::optional<int64_t> ProcessTable::startSeconds(int32_t pid) const
{
    QByteArray buffer;
    const std::optional<StatFields> stat = readStat(rootFd(), pid, buffer);
    if (!stat)
        return std::nullopt;
    return startSeconds(stat->startTicks);
}

std::optional<ProcessTable::Liveness> ProcessTable::liveness(int32_t pid) const
{
    QByteArray buffer;
    const std::optional<StatFields> stat = readStat(rootFd(), pid, buffer);
    if (!stat)
        return std::nullopt;
    return Liveness{stat->startTicks, stat->state};
}

int64_t ProcessTable::startSeconds(uint64_t startTicks) const
{
    return bootTime() + int64_t(startTicks / uint64_t(clockTicks()));
}

std::optional<QString> ProcessTable::cgroupPath(int32_t pid) const
{
    QByteArray raw;
    if (!slurp(rootFd(), pidPath(pid, "cgroup").constData(), raw))
        return std::nullopt;
    for (const QByteArray& line : raw.split('\n'))
        if (line.startsWith("0::"))
            return QString::fromUtf8(line.mid(3));
    return std::nullopt;
}

std::optional<ServiceUnit> ProcessTable::serviceUnit(const QString& cgroupPath)
{
    const QStringList parts = cgroupPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The user manager is itself the unit user@UID.service; its own units lie below it.
    qsizetype manager = -1;
    for (qsizetype i = 0; i < parts.size(); ++i)
        if (parts.at(i).startsWith(QLatin1String("user@")) && parts.at(i).endsWith(QLatin1String(".service")))
            manager = i;
    for (qsizetype i = parts.size() - 1; i > manager; --i)
        if (parts.at(i).endsWith(QLatin1String(".service")) && parts.at(i).size() > 8)
            return ServiceUnit{parts.at(i), manager >= 0};
    return std::nullopt;
}
