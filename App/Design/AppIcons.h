// App icons: the icon that stands for an app group, and the symbols of what is no application.
#pragma once

#include "Core/ProcessScanner.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

// What stands for an app group: an application's icon or a named symbol.
struct IconRef {
    enum class Kind { app, symbol };

    Kind kind = Kind::symbol;
    QString text;   // app: the application's path; symbol: the symbol's name

    static IconRef app(QString path) { return {Kind::app, std::move(path)}; }
    static IconRef symbol(QString name) { return {Kind::symbol, std::move(name)}; }

    bool operator==(const IconRef&) const = default;
};

inline size_t qHash(const IconRef& ref, size_t seed = 0)
{
    return qHashMulti(seed, int(ref.kind), ref.text);
}

// The icon of each app group, resolved once per name.
namespace AppIcons {
// The group's icon; `procs` are where the group's processes are found.
IconRef ref(const QString& group, const QList<Proc>& procs);
// The symbol for a process or group that is no application.
QString symbol(const QString& name);
}
