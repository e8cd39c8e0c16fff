// The processes page's rows: scopes, safety words, running applications, short names and sorting.
#include "App/Processes/ProcRow.h"

#include "Core/Autopilot/Engine.h"
#include "Core/Gate/Safety.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Desktop/DesktopApps.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

size_t qHash(const ProcRow& row, size_t seed)
{
    return qHashMulti(seed, row.id, row.command, row.mb, row.cpu, row.age, row.pid.value_or(-1), row.pid.has_value(),
                      row.app.value_or(QString()), row.app.has_value(), Tones::rawValue(row.tone),
                      row.word.value_or(QString()), row.word.has_value(), row.why.value_or(QString()), row.kept,
                      row.ended);
}

namespace ProcRows {

namespace {

struct ScopeName {
    Scope scope;
    const char* raw;
};
constexpr ScopeName scopeNames[] = {
    { Scope::apps, "Apps" },
    { Scope::leftovers, "Left running" },
    { Scope::all, "Everything" },
};

bool passes(const QString& text, const QString& lowered)
{
    return lowered.isEmpty() || text.toLower().contains(lowered);
}

// An ASCII command is searched in its bytes, letters of either case alike, where lowering it whole
// at every update took the window's thread the time of thousands of kilobytes of text: lowered, it
// stays ASCII, so a lowered query that is not cannot be in it.
bool passes(const CommandLine& command, const QString& lowered)
{
    if (lowered.isEmpty())
        return true;
    if (!command.isAscii())
        return passes(command.text(), lowered);
    return std::all_of(lowered.cbegin(), lowered.cend(), [](QChar c) { return c.unicode() < 0x80; })
        && QLatin1StringView(command.utf8()).contains(lowered, Qt::CaseInsensitive);
}

// The tone and words of a verdict.
void judge(const Verdict& verdict, ProcRow& row)
{
    switch (verdict.kind) {
    case Verdict::Kind::safe:
        row.tone = Tone::safe;
        return;
    case Verdict::Kind::caution:
        row.tone = Tone::caution;
        break;
    case Verdict::Kind::never:
        row.tone = Tone::never;
        break;
    }
    row.why = verdict.text;
    row.word = verdict.text == QLatin1String("not yours") ? std::optional<QString>(verdict.text) : Safety::word(verdict);
}

// Whether a group's row is decided before the gate is asked: another user's, or one with nothing sampled.
bool groupDecided(const AppGroup& g)
{
    return g.id.startsWith(QLatin1Char('[')) || g.processes.isEmpty();
}

// The keep list's verdict on a tree the gate judged with an older list: never, named by its first
// process kept since; nothing when none is, or when the gate never ends it anyway.
std::optional<Verdict> keptSince(const QList<Proc>& tree, const Verdict& judged, const QSet<QString>& keep,
                                 const QSet<QString>& judgedWith)
{
    if (judged.kind == Verdict::Kind::never || keep == judgedWith)
        return std::nullopt;
    for (const Proc& p : tree)
        if (Programs::kept(keep, p.command) && !judgedWith.contains(p.command.text()))
            return Verdict::never(Programs::keptReason() + QStringLiteral(" (") + p.name + QStringLiteral(", pid ")
                                  + QString::number(p.id) + QLatin1Char(')'));
    return std::nullopt;
}

// The verdict on a group: the gate's on the trees of its processes whose parent is not in it, so
// the same as ending them would meet; "protected" for the apps Mirev never pauses, where the gate
// has no reason of its own. Whether its name may be quit.
void judgeGroup(const AppGroup& g, const QSet<QString>& running, const Verdict& verdict, ProcRow& row)
{
    if (g.id.startsWith(QLatin1Char('['))) {
        row.tone = Tone::never;
        row.word = QStringLiteral("not yours");
        return;
    }
    // Nothing of it is sampled any more: nothing of it is the user's to end.
    if (g.processes.isEmpty()) {
        row.tone = Tone::never;
        row.word = PlatformWords::system();
        return;
    }
    if (verdict.kind != Verdict::Kind::never && Engine::isProtected(g.id)) {
        row.tone = Tone::never;
        row.word = QStringLiteral("protected");
        return;
    }
    judge(verdict, row);
    // What the gate leaves alone is never quit from here either.
    if (verdict.kind != Verdict::Kind::never && running.contains(g.id))
        row.app = g.id;
}

} // namespace

QStringList words()
{
    QStringList all{QStringLiteral("not yours"), QStringLiteral("protected"), QStringLiteral("busy")};
    all += Programs::words();
    for (const Programs::Evidence::Kind kind : {Programs::Evidence::Kind::mount, Programs::Evidence::Kind::window,
                                                Programs::Evidence::Kind::terminals, Programs::Evidence::Kind::display,
                                                Programs::Evidence::Kind::client, Programs::Evidence::Kind::background,
                                                Programs::Evidence::Kind::hidden})
        all.append(Safety::evidenceWord(kind));
    for (Tone tone : Tones::allCases())
        all.append(Tones::word(tone));
    return all;
}

namespace {

// The code point at `at` in `s`, folded when asked; `at` moves past it.
char32_t pointAt(QStringView s, qsizetype& at, bool fold)
{
    const QChar c = s.at(at++);
    if (c.unicode() < 0x80)
        return fold && c.unicode() >= u'A' && c.unicode() <= u'Z' ? char32_t(c.unicode() + 32) : char32_t(c.unicode());
    char32_t point = c.unicode();
    if (c.isHighSurrogate() && at < s.size() && s.at(at).isLowSurrogate())
        point = QChar::surrogateToUcs4(c, s.at(at++));
    return fold ? QChar::toCaseFolded(point) : point;
}

// Code points in the order of their UTF-16 code units, as strings compare.
int unitOrder(char32_t a, char32_t b)
{
    auto units = [](char32_t c) {
        return QChar::requiresSurrogates(c) ? std::pair<char16_t, char16_t>{QChar::highSurrogate(c), QChar::lowSurrogate(c)}
                                            : std::pair<char16_t, char16_t>{char16_t(c), 0};
    };
    return units(a) < units(b) ? -1 : 1;
}

} // namespace

int naturalCompare(QStringView a, QStringView b, Qt::CaseSensitivity cs)
{
    // Case is folded a character at a time as the comparison goes: most comparisons end within the
    // first few characters, where folding both whole took the time of their whole length.
    const bool fold = cs == Qt::CaseInsensitive;
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // The same character, neither a digit nor half of a pair, reads the same either way.
        if (const QChar c = a.at(i); c == b.at(j) && !c.isDigit() && !c.isSurrogate()) {
            ++i;
            ++j;
            continue;
        }
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            // Runs of digits compare by value: leading zeros aside, the longer run is the larger.
            qsizetype si = i, sj = j;
            while (si < a.size() && a.at(si) == QLatin1Char('0'))
                ++si;
            while (sj < b.size() && b.at(sj) == QLatin1Char('0'))
                ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            if (const int c = a.mid(si, ei - si).compare(b.mid(sj, ej - sj)); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const char32_t x = pointAt(a, i, fold);
        const char32_t y = pointAt(b, j, fold);
        if (x != y)
            return unitOrder(x, y);
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

const QList<Scope>& scopes()
{
    static const QList<Scope> list{ Scope::apps, Scope::leftovers, Scope::all };
    return list;
}

QString rawValue(Scope scope)
{
    for (const ScopeName& s : scopeNames)
        if (s.scope == scope)
            return QString::fromUtf8(s.raw);
    return {};
}

std::optional<Scope> fromRawValue(const QString& raw)
{
    for (const ScopeName& s : scopeNames)
        if (raw == QLatin1String(s.raw))
            return s.scope;
    return std::nullopt;
}

QSet<QString> runningApplications(const Snapshot& snap, const std::shared_ptr<const DesktopApps>& apps)
{
    QSet<QString> names;
    for (const Proc& p : snap.processes) {
        if (!p.isMine())
            continue;
        const std::optional<DesktopApp> app = Classifier::desktopApp(p, apps);
        if (!app)
            continue;
        if (!app->name.isEmpty())
            names.insert(app->name);
        QString id = app->key;
        if (id.endsWith(QLatin1String(".desktop"))) {
            id.chop(8);
            names.insert(id);
        }
        names.insert(Classifier::group(p));
    }
    return names;
}

Judged judge(const Snapshot& snap, const QSet<QString>& keep)
{
    const Programs::Sample sample(snap.processes, keep);
    Judged judged;
    judged.keep = keep;
    for (const AppGroup& g : snap.groups)
        if (!groupDecided(g))
            judged.groups.insert(g.id, Safety::check(g, sample));
    QList<int32_t> pids;
    pids.reserve(snap.processes.size());
    for (const Proc& p : snap.processes)
        pids.append(p.id);
    judged.processes = Safety::verdicts(pids, sample, Safety::Ending::own);
    return judged;
}

QList<ProcRow> rows(const Snapshot& snap, Scope scope, const QString& query, const QDateTime& now,
                    const QSet<QString>& running, const QSet<QString>& keep, const Judged* judged)
{
    const QString lowered = query.toLower();
    // Built only where nothing was judged before.
    std::optional<Programs::Sample> sample;
    if (!judged)
        sample.emplace(snap.processes, keep);
    QList<ProcRow> list;
    if (scope == Scope::apps) {
        for (const AppGroup& g : snap.groups) {
            if (!passes(g.id, lowered))
                continue;
            ProcRow row;
            row.id = QStringLiteral("app:") + g.id;
            row.command = g.id;
            row.mb = int64_t(g.footprintBytes >> 20);
            row.cpu = g.cpuPercent;
            for (const Proc& p : g.processes)
                row.age = std::max(row.age, p.age(now));
            Verdict verdict;
            if (!groupDecided(g))
                verdict = judged ? keptSince(g.processes, judged->groups.value(g.id), keep, judged->keep)
                                       .value_or(judged->groups.value(g.id))
                                 : Safety::check(g, *sample);
            judgeGroup(g, running, verdict, row);
            list.append(std::move(row));
        }
        return list;
    }

    QList<const Proc*> listed;
    auto take = [&](const QList<Proc>& from) {
        for (const Proc& p : from)
            if (passes(p.command, lowered))
                listed.append(&p);
    };
    if (scope == Scope::leftovers) {
        take(snap.orphans);
        take(snap.hogs);
    } else {
        take(snap.processes);
    }
    QList<int32_t> pids;
    pids.reserve(listed.size());
    for (const Proc* p : listed)
        pids.append(p->id);
    // What the row's End meets: the user's own End, which asks about a live session.
    const QHash<int32_t, Verdict> verdicts =
        judged ? judged->processes : Safety::verdicts(pids, *sample, Safety::Ending::own);
    const bool keptChanged = judged && keep != judged->keep;
    list.reserve(listed.size());
    for (const Proc* p : listed) {
        ProcRow row;
        row.id = QStringLiteral("pid:") + QString::number(p->id);
        row.command = p->command.text();
        row.mb = int64_t(p->footprintBytes >> 20);
        row.cpu = p->cpuPercent;
        row.age = p->age(now);
        row.pid = p->id;
        row.kept = Programs::kept(keep, p->command);
        row.ended = p->exited;
        if (const auto verdict = verdicts.constFind(p->id); verdict != verdicts.cend()) {
            // A row kept since it was judged reads kept at once; the rest of its tree waits for the next judging.
            const std::optional<Verdict> kept =
                keptChanged && p->isMine() ? keptSince({*p}, *verdict, keep, judged->keep) : std::nullopt;
            judge(kept.value_or(*verdict), row);
        }
        list.append(std::move(row));
    }
    return list;
}

QString shortName(const QString& command)
{
    const QStringList pieces = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return command;
    const QString base = Classifier::lastPathComponent(pieces.first());
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        if (piece.startsWith(QLatin1Char('-')))
            continue;
        // A shell's command line: "bash -c claude; exec bash" names claude, not "claude;".
        static const QRegularExpression around(QStringLiteral("^['\"(]+|[;&|)'\"]+$"));
        QString bare = piece;
        bare.remove(around);
        if (bare.contains(QLatin1Char('.')) || bare.contains(QLatin1Char('/')))
            return base + QStringLiteral(" \u00B7 ") + Classifier::lastPathComponent(bare);
    }
    return base;
}

QString title(Column column)
{
    switch (column) {
    case Column::name:
        return QStringLiteral("Name");
    case Column::memory:
        return QStringLiteral("Memory");
    case Column::runningFor:
        return QStringLiteral("Running for");
    case Column::safeToEnd:
        return QStringLiteral("Safe to end?");
    }
    return {};
}

bool sortable(Column column)
{
    return column != Column::safeToEnd;
}

QList<ProcRow> sorted(QList<ProcRow> rows, const Order& order)
{
    if (!sortable(order.column))
        return rows;
    const bool up = order.ascending;
    switch (order.column) {
    case Column::memory:
        std::stable_sort(rows.begin(), rows.end(),
                         [up](const ProcRow& a, const ProcRow& b) { return up ? a.mb < b.mb : b.mb < a.mb; });
        break;
    case Column::runningFor:
        std::stable_sort(rows.begin(), rows.end(),
                         [up](const ProcRow& a, const ProcRow& b) { return up ? a.age < b.age : b.age < a.age; });
        break;
    case Column::name: {
        QList<qsizetype> at(rows.size());
        std::iota(at.begin(), at.end(), 0);
        std::stable_sort(at.begin(), at.end(), [&](qsizetype a, qsizetype b) {
            const int c = naturalCompare(rows.at(a).command, rows.at(b).command, Qt::CaseInsensitive);
            return up ? c < 0 : c > 0;
        });
        QList<ProcRow> out;
        out.reserve(rows.size());
        for (qsizetype i : at)
            out.append(std::move(rows[i]));
        return out;
    }
    case Column::safeToEnd:
        break;
    }
    return rows;
}

Order clicked(const Order& order, Column column)
{
    if (!sortable(column))
        return order;
    if (order.column == column)
        return { column, !order.ascending };
    return { column, true };
}

qsizetype indexOf(const QList<ProcRow>& rows, const QString& id)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows.at(i).id == id)
            return i;
    return -1;
}

} // namespace ProcRows
