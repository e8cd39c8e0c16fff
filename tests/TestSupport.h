// Test support: the sandboxed HOME, XDG folders and settings every test runs in.
#pragma once

#include "Platform/Files/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <unistd.h>

// Every test runs with HOME, the XDG folders and the settings file (settings.json under the
// temporary XDG_CONFIG_HOME) in a fresh temporary folder, so nothing touches the real user's files.
namespace TestSupport {

inline QTemporaryDir& sandbox()
{
    static QTemporaryDir dir;
    return dir;
}

inline void isolate()
{
    const QString root = sandbox().path();
    auto set = [&](const char* name, const QString& sub) {
        const QString path = root + QLatin1Char('/') + sub;
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, path.toLocal8Bit());
    };
    set("HOME", QStringLiteral("home"));
    set("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
    set("XDG_STATE_HOME", QStringLiteral("home/.local/state"));
    set("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
    set("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
    // No desktop entries but the ones a test writes.
    set("XDG_DATA_DIRS", QStringLiteral("share"));
    set("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    qputenv("RUVELDEN_UNDER_TEST", "1");
    UserDefaults::setFile(root + QStringLiteral("/home/.config/Mirev/settings.json"));
}

// A path under the test's temporary folder.
inline QString path(const QString& relative)
{
    return sandbox().path() + QLatin1Char('/') + relative;
}

} // namespace TestSupport

// Skips the test function unless it runs as root, the only user that may start a process of
// another user, force the next pid or lower a nice value; CI runs the suite as root too.
#define MIREV_REQUIRE_ROOT(why) \
    do { \
        if (::geteuid() != 0) \
            QSKIP("needs root: " why); \
    } while (false)

// QTEST_GUILESS_MAIN with the sandbox set up before the application object exists.
#define MIREV_TEST_MAIN(TestObject) \
    int main(int argc, char** argv) \
    { \
        TestSupport::isolate(); \
        QCoreApplication app(argc, argv); \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&tc, argc, argv); \
    }

// QTEST_MAIN for widget tests.
#define MIREV_TEST_WIDGETS_MAIN(TestObject) \
    int main(int argc, char** argv) \
    { \
        TestSupport::isolate(); \
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) \
            qputenv("QT_QPA_PLATFORM", "offscreen"); \
        QApplication app(argc, argv); \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&tc, argc, argv); \
    }
