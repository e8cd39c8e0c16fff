// Tests of the tray fallback icon on an XEmbed tray.
#include "Children.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "XServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <csignal>

namespace {

// A screen dump in X Window Dump format (as `xwd -root` writes it) of a 24- or 32-bit screen.
QImage fromXwd(const QByteArray& data)
{
    // The highest field read is 19, which is bytes 76 to 79, so this check covers every header
    // read below.
    if (data.size() < 100)
        return {};
    // The index counts 32-bit words. Header words are big-endian whatever byte order the pixels
    // use.
    auto field = [&](int i) { return qFromBigEndian<quint32>(data.constData() + 4 * i); };
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const quint32 bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    // The pixels follow the header and a colour map of 12 bytes an entry. The sum is 64-bit so
    // that large counts in a damaged dump cannot wrap round and pass the size check.
    const qint64 start = qint64(headerSize) + qint64(colours) * 12;
    if (field(1) != 7 || width == 0 || height == 0 || width > 10000 || height > 10000 || bitsPerPixel < 24
        || start + qint64(bytesPerLine) * height > data.size())
        return {};
    const quint32 bytes = bitsPerPixel / 8;
    // Each row must hold all its pixels, or the loop would read into the next row or past the end.
    // A 480 pixel row at 4 bytes needs at least 1920.
    if ((bytes != 3 && bytes != 4) || bytesPerLine < bytes * width)
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const char* line = data.constData() + start + qint64(y) * bytesPerLine;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uchar*>(line + bytes * x);
            // With the low byte first, p[0] is blue. Otherwise the pixel is read from its end, so
            // a 4-byte pixel uses p[3], p[2] and p[1] and skips the unused p[0], while a 3-byte
            // one uses all three.
            const quint32 pixel = byteOrder == 0 ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16
                                                 : quint32(p[bytes - 1]) | quint32(p[bytes - 2]) << 8 | quint32(p[bytes - 3]) << 16;
            // Format_RGB32 expects the top byte to be 0xff.
            out[x] = 0xff000000u | (pixel & 0xffffff);
        }
    }
    return image;
}

// Sum of the channel differences, from 0 for equal colours to 765 for black against white. Alpha
// is ignored.
int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// The area must lie inside the image, as the pixels are read without clipping.
int count(const QImage& image, const QRect& area, QRgb colour, int tolerance)
{
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += distance(image.pixel(x, y), colour) <= tolerance;
    }
    return n;
}

void stop(QProcess& process)
{
    // A process that is not running has pid 0, and kill() with pid 0 would signal the test's own
    // process group.
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(120000)) {   // a sanitized build on a loaded machine ends slowly
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

// Mirev in an XEmbed tray: a virtual X screen, the trayer panel and no StatusNotifierWatcher on
// the bus, so the QSystemTrayIcon stands in. The screen is read back with xwd.
class TestTray : public QObject {
    Q_OBJECT
private slots:
    void theFallbackIconSitsInTheTray()
    {
        // A missing tool skips the test instead of failing it.
        for (const char* tool : { "Xvfb", "trayer", "xwd" }) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is missing: scripts/setup-debian installs it").arg(QLatin1String(tool))));
        }
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));

        // The tray area below is worked out from this width of 480.
        XServer server(QStringLiteral("480x120x24"));
        const QString display = QString::fromLatin1(server.display());
        QVERIFY(!display.isEmpty());

        QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        base.insert("DISPLAY", display);
        // The private bus also keeps the item away from a watcher on the desktop where the test
        // may be running.
        base.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        QProcess tray;
        Children::guard(tray);
        tray.setProcessEnvironment(base);
        // The panel sits at the top right and is 24 high, which is where trayArea looks.
        tray.start(QStringLiteral("trayer"), { "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
            "24", "--transparent", "false", "--tint", "0xdddddd", "--SetDockType", "true" });
        QVERIFY(tray.waitForStarted(5000));

        const QString root = TestSupport::path("tray");
        QDir().mkpath(root + "/home/.config/Mirev");
        QDir().mkpath(root + "/runtime");
        // The XDG base directory rules require a runtime directory that only its owner can access.
        QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = base;
        env.remove("RUVELDEN_UNDER_TEST");
        // The app has to draw on the virtual X server, whatever platform the test itself runs on.
        env.insert("QT_QPA_PLATFORM", "xcb");
        // The app's files go under the test's folder, away from the user's. The XDG variables are
        // set as well because they take precedence over HOME.
        env.insert("HOME", root + "/home");
        env.insert("XDG_CONFIG_HOME", root + "/home/.config");
        env.insert("XDG_STATE_HOME", root + "/home/.local/state");
        env.insert("XDG_CACHE_HOME", root + "/home/.cache");
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        // A long interval keeps the dot grey (no sample is taken before the first) only briefly;
        // the test looks for the ring, then for a dot in any of the health colours.
        QProcess app;
        Children::guard(app);
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(MIREV_BINARY), {});
        QVERIFY(app.waitForStarted(5000));

        QImage screen;
        // Columns 360 to 479 and rows 0 to 23 of the screen.
        const QRect trayArea(480 - 120, 0, 120, 24);
        const QRgb ring = qRgb(0, 0, 0);
        // The closest two of these colours are 193 apart by distance(), so at a tolerance of 24 no
        // pixel is counted twice.
        const QList<QRgb> dots { qRgb(0x8E, 0x8E, 0x93), qRgb(0x34, 0xC7, 0x59), qRgb(0xFF, 0xCC, 0x00), qRgb(0xFF, 0x3B, 0x30) };
        auto dotPixels = [&] {
            int n = 0;
            for (QRgb dot : dots)
                n += count(screen, trayArea, dot, 24);
            return n;
        };
        // Each try takes a fresh dump, and a failed or unreadable one just leads to another try.
        // The last picture stays in screen for the report below.
        const bool seen = QTest::qWaitFor(
            [&] {
                QProcess grab;
                grab.setProcessEnvironment(base);
                grab.start(QStringLiteral("xwd"), { "-root", "-silent" });
                if (!grab.waitForFinished(5000))
                    return false;
                const QByteArray dump = grab.readAllStandardOutput();
                screen = fromXwd(dump);
                // The null check comes first because count() would otherwise read pixels from an
                // empty image.
                return !screen.isNull() && count(screen, trayArea, ring, 40) >= 10 && dotPixels() >= 3;
            },
            60000);   // the dot follows the ring by a paint, later under a sanitized build on a loaded machine

        // Saved before the verdict, so a failing run leaves its pictures too.
        const QString folder = qEnvironmentVariable("MIREV_GRAB_DIR");
        if (!folder.isEmpty() && !screen.isNull()) {
            screen.save(folder + "/tray-xembed-screen.png");
            screen.copy(trayArea).scaled(trayArea.size() * 4).save(folder + "/tray-xembed.png");
        }
        // Taken before the processes are stopped, as both would read "ended" afterwards. A count
        // of -1 means there was no screen to count on.
        const QString state = QStringLiteral("app %1, trayer %2, ring pixels %3, dot pixels %4")
                                  .arg(app.state() == QProcess::Running ? "running" : "ended")
                                  .arg(tray.state() == QProcess::Running ? QStringLiteral("running")
                                                                         : QStringLiteral("ended with %1 (%2)").arg(tray.exitCode()).arg(tray.exitStatus() == QProcess::CrashExit ? "crashed" : "exited"))
                                  .arg(screen.isNull() ? -1 : count(screen, trayArea, ring, 40))
                                  .arg(screen.isNull() ? -1 : dotPixels());
        // Everything is stopped before the checks, since a failing check returns at once. The app
        // goes first, while its tray and display still exist, so its exit code reflects the
        // SIGTERM and not a lost display.
        stop(app);
        stop(tray);
        server.end();
        QVERIFY2(!screen.isNull(), "xwd gave no readable screen");
        QVERIFY2(seen, qPrintable(QStringLiteral("no ring with a health dot in the tray (%1)\napp: %2\ntrayer: %3")
                                      .arg(state, QString::fromLocal8Bit(app.readAllStandardError()),
                                           QString::fromLocal8Bit(tray.readAllStandardError()))));
        // SIGTERM must lead to an orderly exit, not just end the process.
        QCOMPARE(app.exitCode(), 0);
    }
};

MIREV_TEST_WIDGETS_MAIN(TestTray)
#include "tst_app_tray.moc"
