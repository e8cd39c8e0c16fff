/*
 * Answers each diagnosis query with a fixed value or with its own input: the name tables are
 * empty, no group counts as a virtual machine, diagnosing yields an empty list, and gating and
 * ranking hand findings back unchanged. No state is shared between calls.
 */
#include "Core/Diagnoser.h"

#include "Core/Classifier.h"
#include "Core/Fmt.h"
#include "Core/Snapshot.h"

std::optional<Finding::Severity> Finding::severityFromRaw(int raw)
{
    // The range is checked before the cast because converting an arbitrary int to the enum raises
    // no error: 0 to 2 become a severity, while -1 or 3 gives nothing.
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return Severity(raw);
}

namespace Diagnoser {

const QSet<QString>& browsers()
{
    static const QSet<QString> names{};
    return names;
}

const QSet<QString>& indexers()
{
    static const QSet<QString> names{};
    return names;
}

const QSet<QString>& databases()
{
    static const QSet<QString> names{};
    return names;
}

const QStringList& virtualMachines()
{
    static const QStringList pieces{};
    return pieces;
}

const QSet<QString>& editorsWithExtensionHosts()
{
    static const QSet<QString> names{};
    return names;
}

bool isVirtualMachine(const QString&)
{
    return false;
}

QList<Finding> diagnose(const Snapshot&, const Thresholds&, uint64_t, const QSet<QString>&, const Trend&,
                        const QDateTime&)
{
    return {};
}

Finding gate(const Finding& f, const Snapshot&, const QSet<QString>&)
{
    return f;
}

QList<Finding> ranked(QList<Finding> findings)
{
    return findings;
}

QString hours(double seconds)
{
    return Fmt::age(seconds);
}

QString ordinal(int64_t n)
{
    return QString::number(n);
}

QString stopCommand(const Proc&)
{
    return {};
}

QString script(const Proc& p)
{
    return p.name;
}

} // namespace Diagnoser
