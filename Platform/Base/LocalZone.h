#pragma once

#include <QString>

// The local time zone, read once per run and again only when its file changes. Without TZ the C
// library looks at /etc/localtime on every local-time conversion (Qt asks it to on each one);
// naming the file in TZ spares those looks, and a watch on the file's folder hands a change back.
namespace LocalZone {

// Call once, on the main thread of a running application. Does nothing when TZ is already set:
// the user's own choice holds and the library does not look at the file then.
void pin(const QString& zoneFile = QStringLiteral("/etc/localtime"));

}
