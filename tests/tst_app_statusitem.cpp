// Tests of the status item: its glyphs, colours and readout.
#include "App/Shell/StatusItem.h"
#include "App/Shell/StatusNotifierItem.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "TrayWatcher.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

namespace {

constexpr uint64_t MB = 1ull << 20;

Finding finding(const QString& id, Finding::Severity severity, uint64_t gain)
{
    Finding f;
    f.id = id;
    f.severity = severity;
    f.title = id;
    f.gainBytes = gain;
    f.remedy = Remedy::killTrees({ 100 });
    return f;
}

Snapshot sampled(const QList<Finding>& findings)
{
    Snapshot snapshot;
    snapshot.sampled = true;
    snapshot.findings = findings;
    return snapshot;
}

// How far apart two colours are, channel by channel.
int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

} // namespace

Q_DECLARE_METATYPE(Snapshot)

class TestStatusItem : public QObject {
    Q_OBJECT
private slots:
    void glyphs_data()
    {
        QTest::addColumn<Snapshot>("snapshot");
        QTest::addColumn<int>("health");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("key");

        QTest::newRow("before the first sample") << Snapshot {} << int(Health::reading) << ""
                                                 << "Mirev, reading your computer" << "reading" << "reading|";
        QTest::newRow("nothing found") << sampled({}) << int(Health::stable) << "" << "Mirev, nothing to free" << "stable"
                                       << "stable|";
        QTest::newRow("info with an amount") << sampled({ finding("disk", Finding::Severity::info, 850 * MB) })
                                             << int(Health::stable) << " 850 MB" << "Mirev, 850 MB reclaimable"
                                             << "stable" << "stable| 850 MB";
        QTest::newRow("a warning reclaiming 1.2 GB")
            << sampled({ finding("orphan:1", Finding::Severity::warn, 1229 * MB) }) << int(Health::attention)
            << " 1.2 GB" << "Mirev, 1.2 GB reclaimable" << "needs attention" << "attention| 1.2 GB";
        QTest::newRow("a warning with nothing to give back")
            << sampled({ finding("thrash", Finding::Severity::warn, 0) }) << int(Health::attention) << ""
            << "Mirev, nothing to free" << "needs attention" << "attention|";
        QTest::newRow("any critical")
            << sampled({ finding("a", Finding::Severity::info, 0), finding("b", Finding::Severity::critical, 0),
                   finding("c", Finding::Severity::warn, 0) })
            << int(Health::critical) << "" << "Mirev, nothing to free" << "critical" << "critical|";
    }

    void glyphs()
    {
        QFETCH(Snapshot, snapshot);
        QFETCH(int, health);
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, spoken);
        QFETCH(QString, key);
        const Glyph glyph = Glyph::of(snapshot);
        QCOMPARE(int(glyph.health), health);
        QCOMPARE(glyph.title, title);
        QCOMPARE(glyph.label, label);
        QCOMPARE(Healths::spoken(glyph.health), spoken);
        QCOMPARE(glyph.key(), key);
    }

    void sameAmountTextSameKey()
    {
        // 1.20 and 1.24 GB read the same: nothing to redraw.
        const Glyph a = Glyph::of(sampled({ finding("x", Finding::Severity::warn, 1229 * MB) }));
        const Glyph b = Glyph::of(sampled({ finding("x", Finding::Severity::warn, 1240 * MB) }));
        QCOMPARE(a.key(), b.key());
    }

    void dotRect()
    {
        const QRectF r(0, 0, 64, 64);
        const QRectF flipped = Glyph::dotRect(r, true);
        QCOMPARE(flipped.width(), 19.5);
        QCOMPARE(flipped.center().x(), 13.28);
        QCOMPARE(flipped.center().y(), 51.23);
        const QRectF unflipped = Glyph::dotRect(r, false);
        QCOMPARE(unflipped.center().y(), 64 - 51.23);
        // It scales with the image and follows its origin.
        const QRectF small = Glyph::dotRect(QRectF(10, 20, 18, 18), true);
        QCOMPARE(small.width(), 19.5 * 18 / 64);
        QCOMPARE(small.center().x(), 10 + 13.28 * 18 / 64);
        QCOMPARE(small.center().y(), 20 + 51.23 * 18 / 64);
    }

    void iconColours_data()
    {
        QTest::addColumn<int>("health");
        QTest::addColumn<QRgb>("dot");
        QTest::newRow("reading") << int(Health::reading) << qRgb(0x8E, 0x8E, 0x93);
        QTest::newRow("stable") << int(Health::stable) << qRgb(0x34, 0xC7, 0x59);
        QTest::newRow("attention") << int(Health::attention) << qRgb(0xFF, 0xCC, 0x00);
        QTest::newRow("critical") << int(Health::critical) << qRgb(0xFF, 0x3B, 0x30);
    }

    void iconColours()
    {
        QFETCH(int, health);
        QFETCH(QRgb, dot);
        Glyph glyph;
        glyph.health = Health(health);
        const QColor ring(0x20, 0x30, 0x40);
        const QImage icon = glyph.icon(64, ring, Appearance::light).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(icon.size(), QSize(64, 64));
        // The dot's centre in its health colour; the ring's top in the ring colour; the middle clear.
        QVERIFY(distance(icon.pixel(13, 51), dot) < 6);
        QCOMPARE(qAlpha(icon.pixel(13, 51)), 255);
        QVERIFY(distance(icon.pixel(32, 9), ring.rgb()) < 6);
        QCOMPARE(qAlpha(icon.pixel(32, 9)), 255);
        QCOMPARE(qAlpha(icon.pixel(32, 32)), 0);
        // The halo parts the dot from the ring.
        QCOMPARE(qAlpha(icon.pixel(13 + 12, 51 - 3)), 0);
    }

    void theRingTakesTheTextColour()
    {
        const QImage dark = Glyph::ring(22, Qt::white).convertToFormat(QImage::Format_ARGB32);
        const QImage light = Glyph::ring(22, Qt::black).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(QColor(dark.pixel(11, 2)).rgb(), QColor(Qt::white).rgb());
        QCOMPARE(QColor(light.pixel(11, 2)).rgb(), QColor(Qt::black).rgb());
        QCOMPARE(Glyph::ring(22, Qt::white), dark.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    // The tray's appearance, not the window palette's, decides the ring's ink: the desktop's stated
    // preference first, then an icon theme named "-dark", then the palette.
    void trayAppearance_data()
    {
        using Scheme = DesktopSettings::ColorScheme;
        QTest::addColumn<int>("scheme"); // -1: no portal
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("darkPalette");
        QTest::addColumn<bool>("darkTray");
        QTest::newRow("dark palette, light preference") << int(Scheme::preferLight) << "breeze-dark" << true << false;
        QTest::newRow("light palette, dark preference") << int(Scheme::preferDark) << "Adwaita" << false << true;
        QTest::newRow("no preference, dark icon theme") << int(Scheme::noPreference) << "breeze-dark" << false << true;
        QTest::newRow("no portal, dark icon theme in capitals") << -1 << "Papirus-Dark" << false << true;
        QTest::newRow("no portal, light icon theme: the palette") << -1 << "Adwaita" << true << true;
        QTest::newRow("no portal, no theme, light palette") << -1 << "" << false << false;
        QTest::newRow("a theme with dark inside its name") << -1 << "darkish-blue" << false << false;
    }
    void trayAppearance()
    {
        QFETCH(int, scheme);
        QFETCH(QString, theme);
        QFETCH(bool, darkPalette);
        QFETCH(bool, darkTray);
        TrayHints hints;
        if (scheme >= 0)
            hints.colorScheme = DesktopSettings::ColorScheme(scheme);
        hints.iconTheme = theme;
        hints.palette = darkPalette ? Appearance::dark : Appearance::light;
        const Appearance tray = Trays::appearance(hints);
        QCOMPARE(tray, darkTray ? Appearance::dark : Appearance::light);

        // The ink stands out from the tray: dark on a light tray, light on a dark one, whatever the palette.
        QPalette palette;
        palette.setColor(QPalette::Window, darkPalette ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF5, 0xF5, 0xF5));
        palette.setColor(QPalette::WindowText, darkPalette ? QColor(0xE0, 0xE0, 0xE0) : QColor(0x20, 0x20, 0x20));
        const QColor ink = Trays::ink(tray, palette);
        QVERIFY2(darkTray ? ink.lightnessF() > 0.7 : ink.lightnessF() < 0.3, qPrintable(ink.name()));
        if (darkPalette == darkTray)
            QCOMPARE(ink, palette.color(QPalette::WindowText));
    }

    void aWatcherReadsTheItem()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        Watcher watcher(bus.connect("watcher"));
        QVERIFY(watcher.start());
        QMenu menu;
        StatusItem item(&menu, bus.connect("item"));
        item.start();
        QVERIFY(!item.usesFallback());
        QTRY_COMPARE(watcher.registrations.size(), 1);

        const Glyph glyph = Glyph::of(sampled({ finding("orphan:1", Finding::Severity::warn, 1229 * MB) }));
        item.show(glyph, Qt::black, Appearance::light);
        const QVariantMap props = watcher.properties(watcher.registrations.first());
        QCOMPARE(props.value("Id").toString(), "mirev");
        QCOMPARE(props.value("Title").toString(), "Mirev");
        QCOMPARE(props.value("XAyatanaLabel").toString(), " 1.2 GB");
        QCOMPARE(props.value("XAyatanaLabelGuide").toString(), StatusItem::labelGuide());
        QCOMPARE(toolTip(props), qMakePair(QStringLiteral("Mirev, 1.2 GB reclaimable"), QStringLiteral("needs attention")));
        const QImage icon = iconImage(props);
        QCOMPARE(icon.size(), QSize(64, 64));
        QVERIFY(distance(icon.pixel(13, 51), qRgb(0xFF, 0xCC, 0x00)) < 6);
        QVERIFY(distance(icon.pixel(32, 9), qRgb(0, 0, 0)) < 6);

        QSignalSpy activated(&item, &StatusItem::activated);
        watcher.callItem(watcher.registrations.first(), "Activate", { 700, 12 });
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toPoint(), QPoint(700, 12));
    }

    void withoutAWatcherTheTrayIconStandsIn()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        QMenu menu;
        StatusItem item(&menu, bus.connect("item"));
        item.start();
        QVERIFY(item.usesFallback());
        QVERIFY(item.trayIcon());
        QCOMPARE(item.trayIcon()->contextMenu(), &menu);
        item.show(Glyph::of(Snapshot {}), Qt::black, Appearance::light);
        QCOMPARE(item.trayIcon()->toolTip(), QStringLiteral("Mirev, reading your computer\nreading"));
        QVERIFY(!item.trayIcon()->icon().isNull());
        QVERIFY(item.trayIcon()->icon().availableSizes().contains(QSize(22, 22)));

        // A watcher that starts later takes the item over; one that goes away hands it back.
        Watcher watcher(bus.connect("watcher"));
        QVERIFY(watcher.start());
        QTRY_VERIFY(!item.usesFallback());
        watcher.stop();
        QTRY_VERIFY(item.usesFallback());
    }

    void withoutABusTheTrayIconStandsIn()
    {
        const QString name = QStringLiteral("nowhere");
        {
            QMenu menu;
            StatusItem item(&menu, QDBusConnection::connectToBus(QStringLiteral("unix:path=") + TestSupport::path("no-bus"), name));
            item.start();
            QVERIFY(item.usesFallback());
        }
        QDBusConnection::disconnectFromBus(name);
    }
};

MIREV_TEST_WIDGETS_MAIN(TestStatusItem)
#include "tst_app_statusitem.moc"
#include "moc_TrayWatcher.cpp"
