// The targets whose suggestion the user dismissed.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// The targets whose suggestion the user dismissed, each hidden for a day, under
// "dismissedSuggestions" as target → seconds since 1970.
namespace Suggestions {
inline constexpr double hiddenSeconds = 86'400;

QHash<QString, QDateTime> dismissed();
void setDismissed(const QHash<QString, QDateTime>& dismissed);
void dismiss(const QString& target, const QDateTime& now);
bool isDismissed(const QString& target, const QDateTime& now);
}
