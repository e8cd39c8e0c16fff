// Card faces: a finding's subject looked up in the snapshot and named for its row or card.
#include "App/Design/CardFace.h"

#include "Core/Base/Fmt.h"
#include "Core/History/History.h"
#include "Core/Process/ProcessTree.h"

#include <QHash>
#include <QRegularExpression>

#include <limits>

namespace {

// Turns one finding and a snapshot into the texts, icon, age and byte count that its views show.
// The constructor first settles which pids the finding is about, then finds the first of them as
// root and gathers the process trees. Held bytes, age and the button's text come from these, with
// app groups and sessions as fallbacks. Last, a chain of cases on the id, the app and root picks
// name, sub and icon. The results are stored as values, so a face does not follow later snapshots.
const QRegularExpression& automationLabel()
{
    // Captures just the words between "automation " and the first " from": "Hidden automation
    // Google Chrome from a script" gives "Google Chrome". Being static, the pattern is built once.
    static const QRegularExpression rx(QStringLiteral("(?<=automation ).+?(?= from)"));
    return rx;
}

// The parts of a text split at `separator`, the first `count` of them joined again.
QString leading(const QString& text, const QString& separator, qsizetype count)
{
    // A text with fewer than `count` parts comes back whole; "a · b · c" with a count of 2 gives
    // "a · b".
    return text.split(separator).mid(0, count).join(separator);
}

// The text up to the first marker, or all of it when the marker is absent.
QString before(const QString& text, const QString& marker)
{
    const qsizetype at = text.indexOf(marker);
    return at < 0 ? text : text.left(at);
}

} // namespace

// Reads digits by hand, so spaces, letters or a lone sign make the piece no pid: "x:412" gives
// 412, "x:412a" and "x:+" give nothing.
std::optional<int32_t> CardFace::subjectPid(const QString& id)
{
    const QStringList pieces = id.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString& last = pieces.last();
    qsizetype i = 0;
    bool negative = false;
    if (last.startsWith(QLatin1Char('+')) || last.startsWith(QLatin1Char('-'))) {
        negative = last.front() == QLatin1Char('-');
        i = 1;
    }
    if (i == last.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < last.size(); ++i) {
        const char16_t c = last.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the piece is.
        // The limit is one past the largest int32 because -2147483648 is valid; the same digits
        // without a minus are turned away after the loop.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(value);
}

CardFace::CardFace(const Finding& finding, const Snapshot& snapshot, const QDateTime& now)
{
    const QList<Proc>& procs = snapshot.processes;
    const QString& id = finding.id;
    const Remedy& remedy = finding.remedy;

    // A remedy that ends trees names its own pids, and the id is then not read. For other remedies
    // the id may still end in a pid; if it does not, the list stays empty and root stays null.
    QList<int32_t> pids;
    if (remedy.kind == Remedy::Kind::killTrees)
        pids = remedy.pids;
    else if (auto pid = subjectPid(id))
        pids = {*pid};

    // The first process listed under a pid wins, as in an index built in list order.
    const Proc* root = nullptr;
    if (!pids.isEmpty()) {
        for (const Proc& p : procs) {
            if (p.id == pids.first()) {
                root = &p;
                break;
            }
        }
    }

    QList<Proc> tree;
    for (int32_t pid : pids)
        tree << ProcessTree::tree(pid, procs);

    // Set for quitApp alone, where the remedy's text is the app's group id; the lookups below test
    // it before comparing.
    const std::optional<QString> app =
        remedy.kind == Remedy::Kind::quitApp ? std::optional<QString>(remedy.text) : std::nullopt;

    // Live trees are the closest measure of what is held. Only when none was found does the whole
    // group's footprint stand in, and after that the living sessions; otherwise the value stays 0.
    if (!tree.isEmpty()) {
        heldBytes = Classifier::footprints(tree);
    } else {
        const AppGroup* named = nullptr;
        for (const AppGroup& g : snapshot.groups) {
            // The colon keeps a group from matching the tail of a longer name: "x:Foo" matches the
            // group "Foo", "x:BarFoo" does not.
            if ((app && *app == g.id) || id.endsWith(QLatin1Char(':') + g.id)) {
                named = &g;
                break;
            }
        }
        if (named) {
            heldBytes = named->footprintBytes;
        } else if (id == QLatin1String("sessions")) {
            for (const AgentSession& s : snapshot.sessions) {
                if (s.alive)
                    heldBytes += s.footprintBytes();
            }
        }
    }

    if (root) {
        age = root->age(now);
    } else {
        for (const AppGroup& g : snapshot.groups) {
            if (!id.endsWith(g.id))
                continue;
            // Keeps the greatest age, that of the process running longest. Starting from minus
            // infinity lets the first process set the value, and a group without processes leaves
            // age empty.
            for (const Proc& p : g.processes)
                age = std::max(age.value_or(-std::numeric_limits<double>::infinity()), p.age(now));
            break;
        }
    }

    // The larger count is used, so pids whose trees are no longer in the snapshot still count: 2
    // pids with an empty tree give 2, 2 pids with 5 processes in their trees give 5.
    const qsizetype n = std::max(pids.size(), tree.size());
    const QString processes = Fmt::plural(n, QStringLiteral("process"));
    switch (remedy.kind) {
    case Remedy::Kind::killTrees:
        does = (finding.caution ? QStringLiteral("asks, then ends ") : QStringLiteral("ends ")) + processes;
        break;
    case Remedy::Kind::quitApp:
        does = QStringLiteral("asks ") + remedy.text + QStringLiteral(" to quit");
        break;
    case Remedy::Kind::advice:
        does = finding.neverReason ? QStringLiteral("no button — left running") : QStringLiteral("advice, no button");
        break;
    case Remedy::Kind::scanDisk:
        does = QStringLiteral("opens Disk");
        break;
    }

    // The order of the cases matters. An automation finding can have a root as well, and a quitApp
    // finding too, so both are tested before the plain process case would name them by their
    // group.
    if (id.startsWith(QLatin1String("automation:"))) {
        const QRegularExpressionMatch m = automationLabel().match(finding.title);
        const QString label = m.hasMatch() ? m.captured(0) : QStringLiteral("browser");
        // "Google " is dropped from a copy for the name, while the icon is looked up by the full
        // label.
        name = QStringLiteral("Hidden automation ") + QString(label).remove(QStringLiteral("Google "));
        sub = QStringLiteral("pid ") + (pids.isEmpty() ? QStringLiteral("?") : QString::number(pids.first()))
            + QStringLiteral(" · ") + processes;
        icon = AppIcons::ref(label, procs);
    } else if (app) {
        // Stays 0 when the app has left the snapshot; the name and icon need only the remedy's
        // text.
        qsizetype k = 0;
        for (const AppGroup& g : snapshot.groups) {
            if (g.id == *app) {
                k = g.processes.size();
                break;
            }
        }
        name = *app;
        sub = Fmt::plural(k, QStringLiteral("process")) + QStringLiteral(" · your own instance");
        icon = AppIcons::ref(*app, procs);
    } else if (root) {
        const QString group = Classifier::group(*root);
        const QStringList parts = group.split(QStringLiteral(": "));
        QString prefix;
        QString key = group;
        name = group;
        // Only a group of exactly two parts is taken apart: "Foo: bar" is named "bar", its line
        // begins "Foo · " and its icon is looked up under "Foo". Any other group keeps its full
        // text for both name and icon.
        if (parts.size() == 2) {
            name = parts[1];
            prefix = parts[0] + QStringLiteral(" · ");
            key = parts[0];
        }
        sub = prefix + QStringLiteral("pid ") + QString::number(root->id);
        if (n >= 2)
            sub += QStringLiteral(" · ") + QString::number(n) + QStringLiteral(" processes");
        icon = AppIcons::ref(key, procs);
    } else if (id == QLatin1String("sessions")) {
        int live = 0;
        uint64_t bytes = 0;
        for (const AgentSession& s : snapshot.sessions) {
            if (s.alive) {
                ++live;
                bytes += s.footprintBytes();
            }
        }
        const auto amount = Fmt::amount(bytes);
        name = before(finding.title, QStringLiteral(" hold"));
        sub = Fmt::plural(live, QStringLiteral("session")) + QStringLiteral(" · ") + amount[0] + QLatin1Char(' ') + amount[1];
        icon = AppIcons::ref(QStringLiteral("Claude Code"), {});
    } else if (id.startsWith(QLatin1String("db:")) || id == QLatin1String("db")) {
        name = QStringLiteral("postgres");
        sub = QStringLiteral("database · ") + before(finding.evidence, QStringLiteral(" · "));
        icon = IconRef::symbol(QStringLiteral("cylinder.split.1x2"));
    } else {
        // The name must be set first, since the last case below derives its symbol from it.
        name = HistoryStore::label(id, {{id, finding.title}});
        sub = leading(finding.evidence, QStringLiteral(" · "), 2);
        if (id == QLatin1String("disk"))
            icon = IconRef::symbol(QStringLiteral("internaldrive"));
        else if (id == QLatin1String("thrash"))
            icon = IconRef::symbol(QStringLiteral("arrow.down.doc"));
        else if (id == QLatin1String("indexing"))
            icon = IconRef::symbol(QStringLiteral("magnifyingglass"));
        else
            icon = IconRef::symbol(AppIcons::symbol(name));
    }
}
