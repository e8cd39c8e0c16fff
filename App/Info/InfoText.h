// The texts of the pages' explanations: a title per page and its headed paragraphs.
#pragma once

#include "App/Navigation/Nav.h"
#include "Core/Monitor/Snapshot.h"
#include "Core/Process/Thresholds.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// One paragraph of an explanation; an empty heading shows the body alone.
struct InfoSection {
    QString heading;
    QString body;

    bool operator==(const InfoSection&) const = default;
};

namespace InfoText {
// "How Mirev reads your computer", "About programs" …
QString title(Destination page);
// The page's sections in order. The diagnosis page's carry live numbers: the installed memory,
// the swap in use and Mirev's own process (the one with ownPid) in the snapshot; the disk page's
// the free-space limit in force.
QList<InfoSection> sections(Destination page, const Snapshot& snap, uint64_t ram, const Thresholds& thresholds,
                            int64_t ownPid = QCoreApplication::applicationPid());
// The build folders the disk page names: each one the scanner measures.
QStringList namedBuildFolders();
}
