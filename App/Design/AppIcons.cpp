// App icons: the reference per group name and the symbols of what is no application.
#include "App/Design/AppIcons.h"

#include "Core/Classifier.h"
#include "Core/Diagnoser.h"
#include "Core/Safety.h"

#include <QHash>

namespace AppIcons {

IconRef ref(const QString& group, const QList<Proc>& procs)
{
    static QHash<QString, IconRef> paths;
    auto it = paths.constFind(group);
    if (it != paths.cend())
        return *it;
    const bool bracketed = group.startsWith(QLatin1Char('['));
    QString display = group;
    if (bracketed) {
        const qsizetype close = group.indexOf(QLatin1Char(']'));
        display = close < 0 ? QString() : group.mid(close + 2);
    }
    const IconRef found = bracketed ? IconRef::symbol(QStringLiteral("gearshape")) : IconRef::symbol(symbol(display));
    paths.insert(group, found);
    return found;
}

QString symbol(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString key = parts.isEmpty() ? QString() : parts.first();
    if (Diagnoser::databases().contains(key) || Safety::neverNames().value(key) == QLatin1String("a database server"))
        return QStringLiteral("cylinder.split.1x2");
    if (key == QLatin1String("bash") || key == QLatin1String("zsh") || key == QLatin1String("sh") || key == QLatin1String("fish"))
        return QStringLiteral("terminal");
    return QStringLiteral("chevron.left.forwardslash.chevron.right");
}

} // namespace AppIcons
