// Values fixed at build time: the version, the update feed and the usage report site.
#pragma once

#include <QString>

// Values fixed when Mirev is built: its version, the update feed and the usage report site.
// Tests may replace them for the life of the process.
namespace AppInfo {
QString version();
QString feedURL();
QString siteURL();

void overrideForTests(const QString& version, const QString& feedURL, const QString& siteURL);

// True while a test runner drives the program (RUVELDEN_UNDER_TEST set, even empty): no second-
// instance check, no usage report, no updater, no first run, no closing of the main window, no log.
bool underTest();
}
