// The command lines the user asked to keep running, in the settings.
#include "Core/Gate/KeepList.h"

#include "Platform/Files/UserDefaults.h"

#include <QStringList>

#include <algorithm>

namespace KeepList {
namespace {

const QString key = QStringLiteral("keepRunning");

void store(const QSet<QString>& commands)
{
    QStringList list(commands.cbegin(), commands.cend());
    // Code-point order: UTF-8 bytes compare in that order, UTF-16 units do not.
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    UserDefaults::setTextList(key, list);
}

} // namespace

QSet<QString> commands()
{
    const QStringList list = UserDefaults::textList(key).value_or(QStringList());
    return QSet<QString>(list.cbegin(), list.cend());
}

void add(const QString& command)
{
    QSet<QString> set = commands();
    set.insert(command);
    store(set);
}

void remove(const QString& command)
{
    QSet<QString> set = commands();
    set.remove(command);
    store(set);
}

} // namespace KeepList
