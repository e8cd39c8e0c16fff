// Values fixed at build time: the version and the usage report site.
#pragma once

#include <QDateTime>
#include <QString>

// Values fixed when Mirev is built: its version and the usage report site.
// Tests may replace them for the life of the process.
namespace AppInfo {
// The version text: the build's version, "dev" when it has none.
QString version();
// The build's version as it was given, empty when none.
QString bundleVersion();
QString siteURL();

void overrideForTests(const QString& version, const QString& siteURL);

// True while a test runner drives the program (RUVELDEN_UNDER_TEST set, even empty): no second-
// instance check, no usage report, no first run, no closing of the main window, no log.
bool underTest();

// The UTC clock time, "14:05:09Z", whatever the time zone and locale.
QString time(const QDateTime& date);
// The UTC day and minute, "2026-12-13 14:05Z".
QString dayTime(const QDateTime& date);
}
