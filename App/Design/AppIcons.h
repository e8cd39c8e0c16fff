// AppIcons: which icon stands for an app group (an application's desktop entry or a named symbol),
// remembered per group, the entry's icon drawn once per size, and a soft shade per icon.
#pragma once

#include "Core/Process/ProcessScanner.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QString>

#include <memory>

class Workspace;

// What an icon shows.
struct IconRef {
    enum class Kind { app, symbol };

    Kind kind = Kind::symbol;
    QString text;   // app: the path of the application's desktop entry; symbol: the symbol's name

    static IconRef app(QString path) { return { Kind::app, std::move(path) }; }
    static IconRef symbol(QString name) { return { Kind::symbol, std::move(name) }; }

    bool operator==(const IconRef&) const = default;
};

size_t qHash(const IconRef& ref, size_t seed = 0);

// Tells the main thread that a group's icon was resolved in the background.
class AppIconNotifier : public QObject {
    Q_OBJECT
signals:
    void resolved(const QString& group);
};

// Main thread only: the memo of references and the image cache are shared without a lock.
namespace AppIcons {
// The group's icon, resolved once per group name for the life of the process: whichever caller asks
// first fixes it, whatever later callers pass. The real desktop is asked on a thread of its own (it
// reads /proc and desktop entries): until it answers, a group gets its symbol, unmemoed, and
// notifier() tells when the answer is in.
IconRef ref(const QString& group, const QList<Proc>& procs);
// Emits resolved(group) on the main thread when a group's background answer was memoed.
AppIconNotifier* notifier();
// The same lookup without the memo: the coding agent's application, a running application, the
// group's own processes, an installed application, else a symbol.
IconRef resolve(const QString& group, const QList<Proc>& procs, const Workspace& workspace);
// The symbol of something that is no application: a database server, a shell, or code.
QString symbol(const QString& name);
// The entry's icon at size × size points, drawn at twice that many pixels; kept per path and whole size.
QPixmap image(const QString& path, qreal size);
// "path#28" for any size from 28 up to 29.
QString imageKey(const QString& path, qreal size);
// The primary colour at 0.13, 0.19 or 0.25, the same for the same reference.
QColor tint(const IconRef& ref, const QPalette& palette);
qreal tintOpacity(const IconRef& ref);

// The desktop that ref() and image() ask: the real one unless a test or the gallery sets another. A
// desktop set here is asked on the caller's thread unless `background`.
void setWorkspace(std::shared_ptr<const Workspace> workspace, bool background = false);
}
