// Feedback: the feedback archive built on the Desktop, shown in the file manager, and one line for the user.
#pragma once

#include "Core/Log/Log.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

// Builds the feedback archive off the GUI thread. One build at a time in the program: a caller
// who asks while one runs is answered with that build's line. The archive never replaces a file
// already there.
namespace Feedback {

// Where a build reaches outside itself; an empty member takes the real one.
struct Services {
    QString folder;                                    // the Desktop (the home folder without one)
    std::function<void(const QString& path)> reveal;   // the file manager, selected
    Log::Sink log;                                     // the event log
    std::function<QDateTime()> now;                    // the clock that names the archive
};

// "Saved to the Desktop", or "Could not create the feedback bundle: " and why. `done` runs on the
// GUI thread, unless `context` is given and gone by then; the build, its log line and the reveal
// go on all the same.
void build(QObject* context, std::function<void(const QString& line)> done, Services services = {});

// Where an archive built in `folder` goes, as the user reads it: "your home folder" for the home
// folder (where it goes without a Desktop), else "your Desktop".
QString place(const QString& folder);

// Whether a build is running.
bool building();

// "Mirev-feedback-<Unix seconds>.zip" for the first second from `now` whose name is free in `folder`.
QDateTime freeName(const QString& folder, const QDateTime& now);

// Shows the file selected in the file manager (org.freedesktop.FileManager1.ShowItems, without
// waiting), else opens its folder.
void reveal(const QString& path);

} // namespace Feedback
