// The event log: lines queued from any thread, written to day files by a writer thread of its own.
#pragma once

#include "Core/Base/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// The program's event log: one JSON-lines file per local day ("yyyy-MM-dd.jsonl") in the log
// folder. Every line is one compact JSON object: "t" (the moment of the call, UTC, whole seconds,
// "Z"), "kind", "session" (eight upper-case hexadecimal digits drawn once per run), then the
// event's fields. A field named "t", "kind" or "session" replaces the common value, so no event
// carries a field of those names: the disk page's "reclaim" gives its folder kind as "itemKind".
//
// Callable from any thread: the caller's thread takes the time and queues the event; the log's own
// writer thread encodes and writes the line. Nothing is logged while a test runner drives the program
// (AppInfo::underTest()). Lines queued before the process exits are written first (a short bound).
namespace Log {

void event(const QString& kind, const QJsonObject& fields = {});

// What follows a line: told whether the line is written and synced to disk.
using Then = std::function<void(bool onDisk)>;
// As event(), then `then` on the log's writer thread once the line is written and synced to disk
// (fdatasync): work that must follow the line runs in order with it, off the caller's thread.
// Under a test runner nothing is written, and `then` is told false.
void eventThen(const QString& kind, const QJsonObject& fields, Then then);
// Runs `task` on the log's writer thread once every line queued before it is written.
void after(std::function<void()> task);

// Where a component writes its lines: the log itself unless a test hands it another sink.
using Sink = std::function<void(const QString& kind, const QJsonObject& fields)>;

// Writes to sink, or to the log when sink is empty.
void to(const Sink& sink, const QString& kind, const QJsonObject& fields);

// The log folder (Folders::log()), fixed on first use.
QString dir();

// This run's "session" value.
QString session();

// Waits until every line queued so far is written, for as long as lines are being written; false
// once `stall` passes with none written (a disk that hangs).
bool drain(std::chrono::milliseconds stall = std::chrono::milliseconds(2000));

// One encoded line, without its line feed.
QByteArray encode(const QString& kind, const QJsonObject& fields, const QDateTime& t, const QString& session);

// The fields of a "reclaim" event: "mb", "ok", "error" (only when not ok) and "itemKind".
QJsonObject reclaimFields(qint64 mb, bool ok, const QString& error, const QString& itemKind);

} // namespace Log

// Appends lines to the day files of one folder on a thread of its own, one write per line, in
// submission order. On the first line of each local day it closes the previous file, adopts the
// older folder when the log folder is missing (made 0700 unless it is a link), creates the folder
// when it is missing (0700; a folder that exists keeps its mode), opens the day's file for appending (0600, never through a
// link, not inherited by child processes) and removes the log's own files older than 14 days by
// the earlier of their birth and modification times: day files ("yyyy-MM-dd.jsonl") and the crash
// and hang records in "crashes", regular files only, never a link, a folder or another name, and
// nothing at all when the log folder itself is a link. Older than 14 days means so by the clock and
// by the log's own days as well: than the last write of the newest day file there before the run's
// first line (or that line's time), plus the time the boot clock counted since; so a clock that
// leaps forward removes nothing.
//
// A day file that ends inside a line (a crash, a full disk) gets its line ended before the next
// line. A day file removed or replaced while open is opened again; a failed open or write is
// tried again on a later line, at most once a second, so lines flow again as soon as the folder
// can be written. The first failure of a run is said once (on standard error by default); the
// lines that could not be written are lost.
class LogWriter {
public:
    using DayOf = std::function<QString(const QDateTime&)>;
    using Say = std::function<void(const QString&)>;
    // Milliseconds on a clock that only moves on, suspend included (CLOCK_BOOTTIME).
    using Uptime = std::function<qint64()>;

    static constexpr qint64 keepSeconds = 1'209'600;

    LogWriter(const QString& dir, const QString& oldDir, Clock clock = {}, DayOf day = {}, Say say = {},
              Uptime uptime = {});
    // Writes what was queued, then stops the thread.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // An event whose line is encoded on the writer thread; `secs` is the time of "t".
    struct Event {
        QString kind;
        QJsonObject fields;
        qint64 secs = 0;
        QString session;
        Log::Then then = {};   // run on the writer thread once the line is written and synced
    };
    // Work run on the writer thread in its turn among the lines.
    using Task = std::function<void()>;

    // Queues one line (without its line feed), one event or one task; returns at once.
    void append(QByteArray line);
    void append(Event event);
    void append(Task task);
    bool drain(std::chrono::milliseconds stall);   // as Log::drain

private:
    template <typename T>
    void push(T&& item);

    struct State;
    std::unique_ptr<State> d;
};
