// Crash and hang reports about Mirev itself: a crash handler, a hang watchdog, and their delivery.
#include "Platform/Self/DiagnosticSource.h"

#include "Platform/Files/Folders.h"
#include "Platform/Self/AppInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractEventDispatcher>
#include <QSaveFile>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString pendingName = QStringLiteral("pending");
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// ---- crash handler: everything it reads is prepared at install, it calls only
// async-signal-safe functions (mkdir, open, write, close, clock_gettime, getpid, raise).

constexpr size_t maxPath = 1024;
constexpr size_t maxRecord = 512;

struct CrashRecordState {
    char pending[maxPath] = {};
    char record[NSIG][maxRecord] = {};
    size_t recordLength[NSIG] = {};
};

CrashRecordState crashState;
std::atomic<bool> crashHandlerInstalled{false};
alignas(16) char alternateStack[64 * 1024];

size_t appendText(char* out, size_t at, size_t capacity, const char* text)
{
    while (*text && at + 1 < capacity)
        out[at++] = *text++;
    return at;
}

size_t appendNumber(char* out, size_t at, size_t capacity, long long value)
{
    char digits[24];
    size_t n = 0;
    unsigned long long v = value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < sizeof digits);
    if (value < 0 && at + 1 < capacity)
        out[at++] = '-';
    while (n && at + 1 < capacity)
        out[at++] = digits[--n];
    return at;
}

void onFatalSignal(int signal, siginfo_t*, void*)
{
    const int savedErrno = errno;
    char path[maxPath + 64];
    size_t n = appendText(path, 0, sizeof path, crashState.pending);
    path[n] = '\0';
    // The folders may have gone since the install (the log folder is pruned): make them again.
    for (size_t i = 1; i < n; ++i) {
        if (path[i] == '/') {
            path[i] = '\0';
            ::mkdir(path, 0700);
            path[i] = '/';
        }
    }
    ::mkdir(path, 0700);
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    n = appendText(path, n, sizeof path, "/Mirev-");
    n = appendNumber(path, n, sizeof path, now.tv_sec);
    n = appendText(path, n, sizeof path, "-");
    n = appendNumber(path, n, sizeof path, ::getpid());
    n = appendText(path, n, sizeof path, ".crash");
    path[n] = '\0';
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        if (signal > 0 && signal < NSIG)
            [[maybe_unused]] const ssize_t written = ::write(fd, crashState.record[signal], crashState.recordLength[signal]);
        ::close(fd);
    }
    errno = savedErrno;
    // The handler was reset on entry: the signal, delivered again on return, ends the process
    // as it would have without the handler (and a fault repeats when its instruction does).
    ::raise(signal);
}

QString signalName(int signal)
{
    const char* abbrev = ::sigabbrev_np(signal);
    const char* description = ::sigdescr_np(signal);
    return QStringLiteral("SIG%1: %2").arg(QLatin1String(abbrev ? abbrev : "?"),
                                            QLatin1String(description ? description : "unknown signal"));
}

qint64 steadyMsecs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

void writeRecord(const QString& path, const QJsonObject& record)
{
    Folders::makePrivate(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    file.commit();
}

} // namespace

// ---- hang watchdog

// The main thread is busy from the first event it handles after waiting until it waits again. It
// times its own busy spells and hands the watchdog those of hangAfter or more; the watchdog looks
// once a beat for a spell still going (a hang that may end in a forced quit) and writes the records.
// An idle program wakes neither thread: the watchdog's look is its only wake-up, with a generous
// timer slack so that it comes with other wake-ups.
struct LinuxDiagnosticSource::Watchdog {
    // Marks the start of a busy spell at the first event after a wait.
    struct BusyMarker : QObject {
        std::atomic<qint64>* since = nullptr;
        bool eventFilter(QObject*, QEvent*) override
        {
            if (since->load(std::memory_order_relaxed) < 0)
                since->store(steadyMsecs(), std::memory_order_relaxed);
            return false;
        }
    };

    QString pending;
    std::chrono::milliseconds hangAfter;
    std::chrono::milliseconds beat;
    std::atomic<qint64> busySince{steadyMsecs()};   // -1 while the main thread waits
    BusyMarker busyMarker;                          // on the main thread
    QMetaObject::Connection waits;
    std::mutex mutex;
    std::condition_variable wake;
    QList<std::pair<qint64, qint64>> ended;         // stalls over: start and length, in ms
    bool stopping = false;
    std::thread thread;

    // On the main thread, as it is about to wait.
    void idle()
    {
        const qint64 from = busySince.exchange(-1);
        if (from < 0)
            return;
        const qint64 length = steadyMsecs() - from;
        if (length < hangAfter.count())
            return;
        {
            std::lock_guard lock(mutex);
            ended.append({from, length});
        }
        wake.notify_one();
    }

    void run()
    {
#ifdef PR_SET_TIMERSLACK
        // The look can come up to a quarter of a beat late: the kernel folds it into other wake-ups.
        ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(beat.count()) * 250000UL, 0, 0, 0);
#endif
        int count = 0;
        qint64 hangFrom = -1;       // the start of the spell whose record is being written
        QString record;
        auto recordOf = [&](qint64 from) {
            if (from != hangFrom) {
                hangFrom = from;
                record = QStringLiteral("%1/Mirev-%2-%3-%4.hang")
                             .arg(pending)
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(::getpid())
                             .arg(++count);
            }
            return record;
        };
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait_for(lock, beat, [this] { return stopping || !ended.isEmpty(); });
            if (stopping)
                return;
            const QList<std::pair<qint64, qint64>> over = std::exchange(ended, {});
            lock.unlock();
            for (const auto& [from, length] : over)
                writeRecord(recordOf(from), {{QStringLiteral("seconds"), double(length) / 1000.0}});
            // While the main thread is stuck the record holds the time so far, so a hang that ends
            // in a forced quit is still reported.
            const qint64 from = busySince.load();
            const qint64 now = steadyMsecs();
            if (from >= 0 && now - from >= hangAfter.count())
                writeRecord(recordOf(from), {{QStringLiteral("seconds"), double(now - from) / 1000.0}});
            lock.lock();
        }
    }
};

LinuxDiagnosticSource::LinuxDiagnosticSource()
    : LinuxDiagnosticSource(Options{})
{
}

LinuxDiagnosticSource::LinuxDiagnosticSource(Options options)
    : options_(std::move(options))
{
    if (options_.folder.isEmpty())
        options_.folder = Folders::crashes();
}

LinuxDiagnosticSource::~LinuxDiagnosticSource()
{
    if (!watchdog_)
        return;
    QObject::disconnect(watchdog_->waits);
    {
        std::lock_guard lock(watchdog_->mutex);
        watchdog_->stopping = true;
    }
    watchdog_->wake.notify_one();
    watchdog_->thread.join();
}

void LinuxDiagnosticSource::subscribe(Receiver receiver)
{
    if (options_.installCrashHandler)
        installCrashHandler(options_.folder, AppInfo::version());
    const QList<DiagnosticPayload> payloads = collect(options_.folder);
    if (!payloads.isEmpty() && receiver)
        receiver(payloads);

    if (watchdog_ || !QCoreApplication::instance())
        return;
    watchdog_ = std::make_unique<Watchdog>();
    watchdog_->pending = options_.folder + QLatin1Char('/') + pendingName;
    watchdog_->hangAfter = options_.hangAfter;
    watchdog_->beat = options_.beat;
    Watchdog* w = watchdog_.get();
    w->busyMarker.since = &w->busySince;
    QCoreApplication::instance()->installEventFilter(&w->busyMarker);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        w->waits = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [w] { w->idle(); });
    w->thread = std::thread([w] { w->run(); });
}

QList<DiagnosticPayload> LinuxDiagnosticSource::collect(const QString& folder)
{
    const QString pending = folder + QLatin1Char('/') + pendingName;
    DiagnosticPayload payload;
    // Names start with the Unix time: name order is time order.
    const QStringList names = QDir(pending).entryList({QStringLiteral("Mirev*")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const QString path = pending + QLatin1Char('/') + name;
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.read(64 * 1024);
        const QJsonObject record = QJsonDocument::fromJson(bytes).object();
        if (name.endsWith(QLatin1String(".crash"))) {
            // A torn record still tells that a crash happened.
            CrashDiagnostic crash;
            if (const QJsonValue v = record.value(QLatin1String("signal")); v.isDouble())
                crash.signal = v.toInt();
            if (const QJsonValue v = record.value(QLatin1String("exception")); v.isDouble())
                crash.exceptionType = v.toInt();
            crash.applicationBuildVersion = record.value(QLatin1String("version")).toString();
            if (const QJsonValue v = record.value(QLatin1String("reason")); v.isString())
                crash.terminationReason = v.toString();
            payload.crashes.append(crash);
        } else if (name.endsWith(QLatin1String(".hang"))) {
            if (const QJsonValue v = record.value(QLatin1String("seconds")); v.isDouble())
                payload.hangs.append(HangDiagnostic{v.toDouble()});
        } else {
            continue;
        }
        // Delivered once: the record moves beside the others, or goes if it cannot.
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(folder + QLatin1Char('/') + name).constData()) != 0)
            QFile::remove(path);
    }
    if (payload.crashes.isEmpty() && payload.hangs.isEmpty())
        return {};
    return {payload};
}

void LinuxDiagnosticSource::installCrashHandler(const QString& folder, const QString& version)
{
    if (crashHandlerInstalled.exchange(true))
        return;
    const QByteArray pending = QFile::encodeName(QDir::cleanPath(folder + QLatin1Char('/') + pendingName));
    if (pending.size() + 1 > qsizetype(maxPath) || !pending.startsWith('/')) {
        crashHandlerInstalled = false;
        return;
    }
    std::memcpy(crashState.pending, pending.constData(), size_t(pending.size()) + 1);
    Folders::makePrivate(QFile::decodeName(pending));

    for (int signal : fatalSignals) {
        const QJsonObject record{{QStringLiteral("signal"), signal},
                                 {QStringLiteral("reason"), signalName(signal)},
                                 {QStringLiteral("version"), version.left(200)}};
        const QByteArray text = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
        const size_t length = std::min(size_t(text.size()), maxRecord);
        std::memcpy(crashState.record[signal], text.constData(), length);
        crashState.recordLength[signal] = length;
    }

    // A stack overflow leaves no stack for the handler: give it its own.
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int signal : fatalSignals)
        ::sigaction(signal, &action, nullptr);
}
