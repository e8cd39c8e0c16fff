// The processes page's rows: what each scope lists, the safety word of each row, names and sorting.
#pragma once

#include "App/Design/Tone.h"
#include "Core/Gate/Safety.h"
#include "Core/Monitor/Snapshot.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>

class DesktopApps;

// One row of the processes table: an app group or a process.
struct ProcRow {
    QString id;                  // "app:" + group name, or "pid:" + pid
    QString command;             // app row: the group name; process row: the full command line
    int64_t mb = 0;              // footprint in MiB
    double cpu = 0;
    double age = 0;              // seconds running; an app row's oldest process, 0 with none
    std::optional<int32_t> pid;  // none for an app row
    std::optional<QString> app;  // the group name when it is a running application that may be quit
    Tone tone = Tone::safe;
    std::optional<QString> word; // shown instead of the tone's own word
    std::optional<QString> why;  // the gate's reason for a row it holds back
    bool kept = false;           // process row: on the keep list
    bool ended = false;          // process row: it has exited and waits to be reaped

    bool operator==(const ProcRow&) const = default;
};

size_t qHash(const ProcRow& row, size_t seed = 0);

namespace ProcRows {

// What the page lists: the app groups, the processes left running, or every process.
enum class Scope { apps, leftovers, all };

// The scopes in picker order.
const QList<Scope>& scopes();
// "Apps", "Left running", "Everything": also the picker's labels.
QString rawValue(Scope scope);
std::optional<Scope> fromRawValue(const QString& raw);

// The names under which the snapshot's running applications may be asked to quit: for each of the
// user's processes whose program an installed desktop entry names, the entry's Name, its file id
// without ".desktop", and the process's group name (what quitting matches on). No /proc reads.
QSet<QString> runningApplications(const Snapshot& snap, const std::shared_ptr<const DesktopApps>& apps);

// The safety gate's verdicts on every row a snapshot can show, with the keep list in force: each
// app group's on the trees of its processes (what Quit meets), each process's on its tree as the
// user's own End meets it (a live session asks first). Judged once per snapshot off the window's
// thread (the gate reads what processes hold), so that every scope, search and sort draws from it.
struct Judged {
    QHash<QString, Verdict> groups;
    QHash<int32_t, Verdict> processes;
    QSet<QString> keep;   // the keep list they were judged with
};
Judged judge(const Snapshot& snap, const QSet<QString>& keep);

// The rows of a scope in building order (unsorted). A query matches, case-insensitively, the group
// name in the apps scope and the full command line elsewhere. Every row's verdict is the safety
// gate's, with the keep list in force: an app row's on the trees of its group (what Quit meets), a
// process row's on its tree as the user's own End meets it (a live session asks first). With
// `judged`, the verdicts are taken from it (no process is read); a process kept since is never
// ("kept") at once.
QList<ProcRow> rows(const Snapshot& snap, Scope scope, const QString& query, const QDateTime& now,
                    const QSet<QString>& running, const QSet<QString>& keep = {}, const Judged* judged = nullptr);

// The short display name of a command line: the program, and the first later argument that is no
// option and looks like a path or file ("python3 · serve.py"), without the shell's quotes and
// separators around it. A line with no piece stays as it is.
QString shortName(const QString& command);

// Every word a row's verdict mark may show: its own word or its tone's.
QStringList words();

// The table's columns; the last one cannot be sorted.
enum class Column { name, memory, runningFor, safeToEnd };
inline constexpr int columnCount = 4;
QString title(Column column);
bool sortable(Column column);

// One sort comparator: a column's key and a direction.
struct Order {
    Column column = Column::memory;
    bool ascending = false;

    bool operator==(const Order&) const = default;
};

// Names as people read them: digits by value ("item9" before "item10"), otherwise code unit by
// code unit, each character's case folded first where case is to be aside.
int naturalCompare(QStringView a, QStringView b, Qt::CaseSensitivity cs = Qt::CaseSensitive);
// The rows sorted by the order; names compare case aside; rows that compare equal keep their building order.
QList<ProcRow> sorted(QList<ProcRow> rows, const Order& order);
// The order after a click on a column's header: a new column sorts ascending, the same column
// turns round; a column that cannot be sorted changes nothing.
Order clicked(const Order& order, Column column);

// The index of the row with that id; -1 when there is none.
qsizetype indexOf(const QList<ProcRow>& rows, const QString& id);

} // namespace ProcRows
