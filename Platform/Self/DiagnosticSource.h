// Crash and hang reports about Mirev itself: a crash handler, a hang watchdog, and their delivery.
#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Crash and hang reports about Mirev itself, delivered as payloads.
struct CrashDiagnostic {
    std::optional<int> signal;
    std::optional<int> exceptionType;
    QString applicationBuildVersion;
    std::optional<QString> terminationReason;

    bool operator==(const CrashDiagnostic&) const = default;
};

struct HangDiagnostic {
    double seconds = 0;

    bool operator==(const HangDiagnostic&) const = default;
};

struct DiagnosticPayload {
    QList<CrashDiagnostic> crashes;
    QList<HangDiagnostic> hangs;

    bool operator==(const DiagnosticPayload&) const = default;
};

class DiagnosticSource {
public:
    using Receiver = std::function<void(const QList<DiagnosticPayload>&)>;

    virtual ~DiagnosticSource() = default;
    // From now on, reports go to `receiver`, on a thread of the source's choosing.
    virtual void subscribe(Receiver receiver) = 0;
};

// Linux has no system service that reports an application's crashes and hangs to it, so Mirev
// keeps its own records, one small file per crash or hang, in a "pending" folder inside `folder`:
// a fatal-signal handler (async-signal-safe calls only) writes the crash record, and a watchdog
// thread writes a hang record for every spell of `hangAfter` or more in which the main thread
// handled events without waiting for more.
// subscribe() delivers the records of earlier runs as one payload, at once, and moves them into
// `folder`, where the feedback archive finds them; then it starts recording this run.
class LinuxDiagnosticSource : public DiagnosticSource {
public:
    struct Options {
        QString folder;                                       // default Folders::crashes()
        std::chrono::milliseconds hangAfter{2000};
        // How often the watchdog looks for a hang still going; a stall that ends is timed by the
        // main thread itself. Once per sample interval (the default 5 s): an idle program wakes
        // only for its samples.
        std::chrono::milliseconds beat{5000};
        bool installCrashHandler = true;
    };

    LinuxDiagnosticSource();
    explicit LinuxDiagnosticSource(Options options);
    ~LinuxDiagnosticSource() override;

    // Must be called on the main thread.
    void subscribe(Receiver receiver) override;

    // The pending records of `folder`, oldest first, moved into `folder`; no payload when none.
    static QList<DiagnosticPayload> collect(const QString& folder);

    // Installs the fatal-signal handler (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP,
    // SIGSYS) for the process; it records the crash and lets the signal end the process as before.
    static void installCrashHandler(const QString& folder, const QString& version);

private:
    struct Watchdog;
    Options options_;
    std::unique_ptr<Watchdog> watchdog_;
};
