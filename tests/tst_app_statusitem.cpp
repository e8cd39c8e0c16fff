// Tests of the status item: its glyphs, colours and readout.
#include "App/Shell/StatusItem.h"
#include "App/Shell/StatusNotifierItem.h"
#include "Platform/Desktop/TrayColors.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "TrayWatcher.h"
#include "XDesktop.h"
#include "XServer.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QtMath>
#include <QSignalSpy>
#include <QSystemTrayIcon>

namespace {

// The amounts below are binary: 1229 * MB is 1229 / 1024 = 1.2002 GB and reads as " 1.2 GB", where
// decimal units would give 1.3.
constexpr uint64_t MB = 1ull << 20;

// Builds a finding whose severity and gain are what the rows vary; the id doubles as the title,
// and the remedy is the same throughout.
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

// Sets the sampled flag even for an empty list, which is what separates "nothing found" from a
// Snapshot {} that has yet to be measured.
Snapshot sampled(const QList<Finding>& findings)
{
    Snapshot snapshot;
    snapshot.sampled = true;
    snapshot.findings = findings;
    return snapshot;
}

// What a desktop says of its tray: its colour scheme (-1: no portal), icon theme and palette.
TrayHints hintsOf(int scheme, const QString& theme, bool darkPalette)
{
    // The foreground stays unset, so whatever is derived from these hints has to guess the tray's
    // colour. A scheme of -1 likewise leaves colorScheme as constructed, which is not the same as
    // passing noPreference.
    TrayHints hints;
    if (scheme >= 0)
        hints.colorScheme = DesktopSettings::ColorScheme(scheme);
    hints.iconTheme = theme;
    hints.palette = darkPalette ? Appearance::dark : Appearance::light;
    return hints;
}

// The contrast ratio of two colours, from their relative luminance (1:1 to 21:1).
double contrast(const QColor& a, const QColor& b)
{
    // Undoes the sRGB transfer curve per channel before weighting, since the ratio is defined on
    // linear light. Mid-grey 128 gives 0.216, not 0.5: 1.05 / 0.266 = 3.9 against white and 0.266
    // / 0.05 = 5.3 against black.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking max over min makes the order of the arguments irrelevant, and the 0.05 keeps the
    // divisor above zero for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How far apart two colours are, channel by channel.
int distance(QRgb a, QRgb b)
{
    // Alpha is left out of the sum, so callers that care about coverage check qAlpha separately.
    // The tests accept a sum below 6, which leaves room for rounding in blending but not for a
    // wrong colour.
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

} // namespace

// Test data columns are stored as QVariant, so Snapshot has to be a known metatype before
// addColumn and QFETCH use it. The macro specialises a Qt template and therefore stands outside
// the anonymous namespace.
Q_DECLARE_METATYPE(Snapshot)

class TestStatusItem : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs each private slot as a test; a slot ending in _data fills the table first, and
    // its namesake then runs once per row. Health is stored as an int here and cast back by the
    // tests that need the enum.
    void glyphs_data()
    {
        QTest::addColumn<Snapshot>("snapshot");
        QTest::addColumn<int>("health");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("key");

        // This row and the next both have no findings; only the sampled flag tells "reading" from
        // "stable".
        QTest::newRow("before the first sample") << Snapshot {} << int(Health::reading) << ""
                                                 << "Mirev, reading your computer" << "reading" << "reading|";
        QTest::newRow("nothing found") << sampled({}) << int(Health::stable) << "" << "Mirev, nothing to free" << "stable"
                                       << "stable|";
        // An amount alone does not raise the health: info stays stable however much it would free.
        // Below 1024 MB the text stays in megabytes. Its leading space belongs to the title and so
        // also to the key.
        QTest::newRow("info with an amount") << sampled({ finding("disk", Finding::Severity::info, 850 * MB) })
                                             << int(Health::stable) << " 850 MB" << "Mirev, 850 MB reclaimable"
                                             << "stable" << "stable| 850 MB";
        QTest::newRow("a warning reclaiming 1.2 GB")
            << sampled({ finding("orphan:1", Finding::Severity::warn, 1229 * MB) }) << int(Health::attention)
            << " 1.2 GB" << "Mirev, 1.2 GB reclaimable" << "needs attention" << "attention| 1.2 GB";
        // Health comes from the severity and the text from the gain, independently: a zero gain
        // empties the title but keeps the attention state.
        QTest::newRow("a warning with nothing to give back")
            << sampled({ finding("thrash", Finding::Severity::warn, 0) }) << int(Health::attention) << ""
            << "Mirev, nothing to free" << "needs attention" << "attention|";
        // The critical finding sits in the middle, so taking the first or the last finding's
        // severity would fail; the worst one has to win.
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
        // The key joins the health's short name and the title with a bar. It is not the spoken
        // text: attention is spoken as "needs attention" but keyed as "attention|".
        QCOMPARE(glyph.key(), key);
    }

    void sameAmountTextSameKey()
    {
        // 1.20 and 1.24 GB read the same: nothing to redraw.
        const Glyph a = Glyph::of(sampled({ finding("x", Finding::Severity::warn, 1229 * MB) }));
        // 1240 / 1024 is 1.211, which rounds to 1.2 just as 1229 / 1024 does. The key is built
        // from the rounded text, not the byte count, so small drifts in the amount leave it
        // unchanged.
        const Glyph b = Glyph::of(sampled({ finding("x", Finding::Severity::warn, 1240 * MB) }));
        QCOMPARE(a.key(), b.key());
    }

    void dotRect()
    {
        const QRectF r(0, 0, 64, 64);
        // With true, y grows downwards as in a QImage, so 51.23 puts the dot near the bottom; with
        // false, y grows upwards and the same spot is 64 - 51.23 = 12.77. Both describe one place
        // on screen.
        const QRectF flipped = Glyph::dotRect(r, true);
        QCOMPARE(flipped.width(), 19.5);
        QCOMPARE(flipped.center().x(), 13.28);
        QCOMPARE(flipped.center().y(), 51.23);
        const QRectF unflipped = Glyph::dotRect(r, false);
        QCOMPARE(unflipped.center().y(), 64 - 51.23);
        // It scales with the image and follows its origin.
        const QRectF small = Glyph::dotRect(QRectF(10, 20, 18, 18), true);
        // The factor is 18 / 64 = 0.28125: the width becomes 5.48 and the centre (13.74, 34.41).
        // The origin is added after scaling, and its unequal, non-zero coordinates would expose a
        // scaled, dropped or swapped offset.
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
        // The three channels differ, so a red and blue swap would show as a distance of 64. The
        // empty second member of RingInk below means no outline.
        const QColor ring(0x20, 0x30, 0x40);
        const QImage icon = glyph.icon(64, RingInk{ring, {}}, Appearance::light).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(icon.size(), QSize(64, 64));
        // The dot's centre in its health colour; the ring's top in the ring colour; the middle clear.
        QVERIFY(distance(icon.pixel(13, 51), dot) < 6);
        // Pixel (13, 51) holds the dot's centre (13.28, 51.23), well inside its radius of 9.75, so
        // no antialiased edge can lower the alpha here.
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
        // Building a QColor from the pixel discards its alpha, so this compares colour alone and
        // still holds if the pixel is only partly covered.
        QCOMPARE(QColor(dark.pixel(11, 2)).rgb(), QColor(Qt::white).rgb());
        QCOMPARE(QColor(light.pixel(11, 2)).rgb(), QColor(Qt::black).rgb());
        // QImage equality includes the format, so this also pins ring() to returning premultiplied
        // ARGB.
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
        // The stated preference beats both a dark icon theme and a dark palette.
        QTest::newRow("dark palette, light preference") << int(Scheme::preferLight) << "breeze-dark" << true << false;
        QTest::newRow("light palette, dark preference") << int(Scheme::preferDark) << "Adwaita" << false << true;
        // noPreference counts as no answer, so the decision falls through to the icon theme, as it
        // does without a portal.
        QTest::newRow("no preference, dark icon theme") << int(Scheme::noPreference) << "breeze-dark" << false << true;
        QTest::newRow("no portal, dark icon theme in capitals") << -1 << "Papirus-Dark" << false << true;
        // A theme without "-dark" is not taken as proof of a light tray; it only passes the
        // question on to the palette, which is dark here.
        QTest::newRow("no portal, light icon theme: the palette") << -1 << "Adwaita" << true << true;
        QTest::newRow("no portal, no theme, light palette") << -1 << "" << false << false;
        // The hyphen is required: "darkish-blue" contains "dark" but not "-dark", so the light
        // palette decides.
        QTest::newRow("a theme with dark inside its name") << -1 << "darkish-blue" << false << false;
    }
    void trayAppearance()
    {
        QFETCH(int, scheme);
        QFETCH(QString, theme);
        QFETCH(bool, darkPalette);
        QFETCH(bool, darkTray);
        const TrayHints hints = hintsOf(scheme, theme, darkPalette);
        const Appearance tray = Trays::appearance(hints);
        QCOMPARE(tray, darkTray ? Appearance::dark : Appearance::light);

        // The ink stands out from the tray it guesses: dark on a light tray, light on a dark one,
        // whatever the palette; and since the guess may be wrong, an outline of the other lightness.
        QPalette palette;
        // The real palette is built to agree with hints.palette, because the ink may be taken from
        // its WindowText.
        palette.setColor(QPalette::Window, darkPalette ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF5, 0xF5, 0xF5));
        palette.setColor(QPalette::WindowText, darkPalette ? QColor(0xE0, 0xE0, 0xE0) : QColor(0x20, 0x20, 0x20));
        const RingInk ink = Trays::ink(hints, palette);
        // In the row with a dark palette and a light preference, WindowText is #E0E0E0 with a
        // lightness of 0.88. It would fail the limit of 0.3, so the ink cannot simply be copied
        // from the palette.
        QVERIFY2(darkTray ? ink.ink.lightnessF() > 0.7 : ink.ink.lightnessF() < 0.3, qPrintable(ink.ink.name()));
        QVERIFY2(darkTray ? ink.outline.lightnessF() < 0.3 : ink.outline.lightnessF() > 0.7, qPrintable(ink.outline.name()));
        // Only when the guess and the palette agree is the palette's own text colour required
        // exactly; otherwise the lightness limits above are all that is asked.
        if (darkPalette == darkTray)
            QCOMPARE(ink.ink, palette.color(QPalette::WindowText));
    }

    // A tray that states the colour of its symbols (an XEmbed tray's _NET_SYSTEM_TRAY_COLORS) gets
    // the ring in that colour, without an outline, whatever else says otherwise.
    void theTraysOwnColourWins()
    {
        // Every hint but the foreground points to a dark tray and so to light ink, which makes the
        // dark #2E3436 expected below possible only if the foreground is consulted first.
        TrayHints hints;
        hints.foreground = QColor(0x2E, 0x34, 0x36);
        hints.colorScheme = DesktopSettings::ColorScheme::preferDark;
        hints.iconTheme = QStringLiteral("breeze-dark");
        hints.palette = Appearance::dark;
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
        palette.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
        // The parentheses around RingInk keep the macro from splitting its arguments at the comma
        // inside the braces.
        QCOMPARE(Trays::ink(hints, palette), (RingInk{QColor(0x2E, 0x34, 0x36), QColor()}));
    }

    // Where nothing states the tray's colour, the ring must read on any tray: along every ray through
    // it (away from the dot) some pixel contrasts with the tray at least 3:1, the least contrast
    // asked of a symbol that means something.
    void theRingReadsOnAnyTray_data()
    {
        using Scheme = DesktopSettings::ColorScheme;
        QTest::addColumn<QColor>("tray");
        QTest::addColumn<bool>("darkPalette");
        QTest::addColumn<int>("scheme"); // -1: no portal
        QTest::addColumn<QString>("theme");
        const QList<QPair<const char*, QColor>> trays = {
            {"white", QColor(255, 255, 255)}, {"light", QColor(239, 239, 239)}, {"mid-grey", QColor(128, 128, 128)},
            {"dark", QColor(31, 31, 31)}, {"black", QColor(0, 0, 0)}};
        // Five trays by five desktops make 25 rows, many of them deliberate mismatches. On a white
        // tray with breeze-dark the ink comes out light and disappears, so the dark outline has to
        // supply the contrast.
        for (const auto& [name, tray] : trays) {
            QTest::addRow("%s tray, Qt's light look", name) << tray << false << -1 << "";
            QTest::addRow("%s tray, a dark theme's palette", name) << tray << true << -1 << "";
            QTest::addRow("%s tray, prefers light, dark palette", name) << tray << true << int(Scheme::preferLight) << "";
            QTest::addRow("%s tray, prefers dark, light palette", name) << tray << false << int(Scheme::preferDark) << "";
            QTest::addRow("%s tray, breeze-dark", name) << tray << false << -1 << "breeze-dark";
        }
    }
    void theRingReadsOnAnyTray()
    {
        QFETCH(QColor, tray);
        QFETCH(bool, darkPalette);
        QFETCH(int, scheme);
        QFETCH(QString, theme);
        const TrayHints hints = hintsOf(scheme, theme, darkPalette);
        QPalette palette;
        palette.setColor(QPalette::Window, darkPalette ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xEF, 0xEF, 0xEF));
        palette.setColor(QPalette::WindowText, darkPalette ? QColor(240, 240, 240) : QColor(0, 0, 0));
        const RingInk ink = Trays::ink(hints, palette);
        Glyph glyph;
        glyph.health = Health::attention;
        // At small sizes the ring and outline are thin enough for antialiasing to wash them out,
        // so each size is rendered and measured by itself.
        for (int size : {16, 22, 24, 32, 64}) {
            // An opaque image filled with the tray's colour makes the painter blend the glyph's
            // partly transparent pixels, so the contrast is measured on what would be seen, not on
            // the nominal ink.
            QImage shown(size, size, QImage::Format_RGB32);
            shown.fill(tray);
            QPainter painter(&shown);
            painter.drawImage(0, 0, glyph.icon(size, ink, Trays::appearance(hints)));
            // The painter must be finished before the pixels are read back.
            painter.end();
            // Pixels per unit of the 64-unit design: 0.25 at 16 px, so a radius of 28 units is 7
            // px there.
            const qreal u = size / 64.0;
            // The dot sits low on the left, at 134° from the centre counted clockwise from the right.
            for (int angle = 0; angle < 360; angle += 6) {
                // Skips the multiples of 6 from 96° to 168°, 13 of the 60 rays, where the dot and
                // its halo interrupt the ring.
                if (qAbs(angle - 134) < 40)
                    continue;
                double best = 0;
                // Walks outwards from inside the ring to just short of the image's edge. A quarter
                // unit is at most a quarter of a pixel, so the ray does not step over a thin ring.
                for (qreal r = 14; r <= 31.5; r += 0.25) {
                    const int x = int(32 * u + r * u * std::cos(qDegreesToRadians(double(angle))));
                    const int y = int(32 * u + r * u * std::sin(qDegreesToRadians(double(angle))));
                    // The furthest sample at 64 px is 32 + 31.5 = 63.5, truncated to 63; the check
                    // keeps any change to the radii from reading outside the image.
                    if (x >= 0 && y >= 0 && x < size && y < size)
                        best = std::max(best, contrast(shown.pixelColor(x, y), tray));
                }
                QVERIFY2(best >= 3.0, qPrintable(QStringLiteral("%1 px, at %2°: at best %3:1").arg(size).arg(angle).arg(best, 0, 'f', 2)));
            }
        }
    }

    // The XEmbed tray's stated colours, as a real X server holds them.
    void theTrayStatesItsColours_data()
    {
        QTest::addColumn<QList<uint32_t>>("colors");
        QTest::addColumn<bool>("owned");
        // No 24-bit colour is negative, so -1 cannot be mistaken for one.
        QTest::addColumn<int>("foreground"); // -1: none
        QTest::newRow("no tray") << QList<uint32_t>() << false << -1;
        // Owning the tray without stating colours must give the same result as having no tray: no
        // foreground, rather than black.
        QTest::newRow("a tray that states nothing") << QList<uint32_t>() << true << -1;
        QTest::newRow("a dark panel's white symbols")
            << QList<uint32_t>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0x8000, 0, 0, 0xFFFF, 0} << true << 0xFFFFFF;
        // The first three values are the foreground's red, green and blue in 16 bits, so 0x2E2E,
        // 0x3434, 0x3636 become 0x2E3436. The other nine must not affect the result.
        QTest::newRow("a light panel's grey symbols")
            << QList<uint32_t>{0x2E2E, 0x3434, 0x3636, 0xCCCC, 0, 0, 0xF5F5, 0x7979, 0, 0x4E4E, 0x9A9A, 0x0606} << true << 0x2E3436;
    }
    void theTrayStatesItsColours()
    {
        QFETCH(QList<uint32_t>, colors);
        QFETCH(bool, owned);
        QFETCH(int, foreground);
        // Declared first so that it is destroyed last: the desktop and the watch both hold
        // connections to this server.
        XServer server;
        QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
        XDesktop desktop(server.display());
        QVERIFY(desktop.ok());
        if (owned)
            QVERIFY(desktop.becomeTray(colors));
        // Created after the tray has been set up, so this checks the initial reading; no change
        // signal is needed to get the value.
        const TrayColorWatch watch(server.display());
        QVERIFY(watch.connected());
        const auto found = watch.foreground();
        QCOMPARE(found ? int(*found) : -1, foreground);
        // Without a display there is simply no colour, not a failure.
        QVERIFY(!TrayColorWatch(std::nullopt).foreground());
    }

    // One connection follows the tray: colours it states later, a tray that goes, another that comes.
    void theTraysColoursAreFollowed()
    {
        const QList<uint32_t> light{0x2E2E, 0x3434, 0x3636, 0xCCCC, 0, 0, 0xF5F5, 0x7979, 0, 0x4E4E, 0x9A9A, 0x0606};
        const QList<uint32_t> dark{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0x8000, 0, 0, 0xFFFF, 0};
        XServer server;
        QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
        XDesktop desktop(server.display());
        QVERIFY(desktop.ok());
        TrayColorWatch watch(server.display());
        // The spy is attached while there is still no tray, so that the first arrival is counted
        // too.
        QSignalSpy changed(&watch, &TrayColorWatch::changed);
        QCOMPARE(watch.foreground(), std::nullopt);

        QVERIFY(desktop.becomeTray(light));
        // The change comes through another X connection, so the value is waited for while the
        // event loop runs.
        QTRY_COMPARE(watch.foreground(), std::optional<uint32_t>(0x2E3436));
        desktop.stateTrayColors(dark);
        QTRY_COMPARE(watch.foreground(), std::optional<uint32_t>(0xFFFFFF));
        desktop.leaveTray();
        QTRY_COMPARE(watch.foreground(), std::nullopt);
        // A second arrival shows that the watch goes on listening after an owner has left, instead
        // of following only the first one.
        QVERIFY(desktop.becomeTray(light));
        QTRY_COMPARE(watch.foreground(), std::optional<uint32_t>(0x2E3436));
        // One signal for each step: none to light, light to dark, dark to none, none to light. A
        // repeated signal for the same colour would break the count.
        QCOMPARE(changed.size(), 4);
        QVERIFY(watch.connected());
    }

    void trayColourValues_data()
    {
        QTest::addColumn<QList<uint32_t>>("values");
        QTest::addColumn<int>("foreground"); // -1: none
        QTest::newRow("empty") << QList<uint32_t>() << -1;
        QTest::newRow("two values") << QList<uint32_t>{0xFFFF, 0xFFFF} << -1;
        // Three values are enough; the rest of the property may be absent.
        QTest::newRow("the foreground alone") << QList<uint32_t>{0, 0x8080, 0xFFFF} << 0x0080FF;
        // Full scale maps to full scale, so the divisor is 65535 / 255 = 257: 0x7F7F gives 127,
        // 0x0080 gives 0.498 and rounds to 0, and 0xFF00 gives 254.01, hence 0xFE. Dropping the
        // low byte would wrongly give 0xFF for the last.
        QTest::newRow("16 bits round to 8") << QList<uint32_t>{0x7F7F, 0x0080, 0xFF00} << 0x7F00FE;
        // One channel out of range rejects the whole colour; it is neither clamped nor wrapped to
        // zero.
        QTest::newRow("a channel beyond 16 bits") << QList<uint32_t>{0x10000, 0, 0} << -1;
    }
    void trayColourValues()
    {
        QFETCH(QList<uint32_t>, values);
        QFETCH(int, foreground);
        const auto found = TrayColors::foregroundFrom(values);
        QCOMPARE(found ? int(*found) : -1, foreground);
    }

    void aWatcherReadsTheItem()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        // The watcher and the item get separate connections, so their calls really cross the bus.
        // The watcher starts first, so that the item finds it in start() and does not fall back.
        Watcher watcher(bus.connect("watcher"));
        QVERIFY(watcher.start());
        QMenu menu;
        StatusItem item(&menu, bus.connect("item"));
        item.start();
        QVERIFY(!item.usesFallback());
        // Registration arrives asynchronously, and its entry is the address used for the reads and
        // the call below.
        QTRY_COMPARE(watcher.registrations.size(), 1);

        const Glyph glyph = Glyph::of(sampled({ finding("orphan:1", Finding::Severity::warn, 1229 * MB) }));
        item.show(glyph, RingInk{Qt::black, {}}, Appearance::light);
        const QVariantMap props = watcher.properties(watcher.registrations.first());
        QCOMPARE(props.value("Id").toString(), "mirev");
        // The title stays fixed; the amount travels in the label and the tooltip instead.
        QCOMPARE(props.value("Title").toString(), "Mirev");
        QCOMPARE(props.value("XAyatanaLabel").toString(), " 1.2 GB");
        QCOMPARE(props.value("XAyatanaLabelGuide").toString(), StatusItem::labelGuide());
        QCOMPARE(toolTip(props), qMakePair(QStringLiteral("Mirev, 1.2 GB reclaimable"), QStringLiteral("needs attention")));
        const QImage icon = iconImage(props);
        QCOMPARE(icon.size(), QSize(64, 64));
        // The same two pixels as in iconColours, now after the trip over the bus: reversed
        // channels would turn yellow into blue, a distance of 510.
        QVERIFY(distance(icon.pixel(13, 51), qRgb(0xFF, 0xCC, 0x00)) < 6);
        QVERIFY(distance(icon.pixel(32, 9), qRgb(0, 0, 0)) < 6);

        QSignalSpy activated(&item, &StatusItem::activated);
        watcher.callItem(watcher.registrations.first(), "Activate", { 700, 12 });
        // Checked without waiting, so callItem must not return before the item has handled the
        // call.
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
        // With no watcher on the bus the choice is made within start(), so no waiting is needed.
        QVERIFY(item.usesFallback());
        QVERIFY(item.trayIcon());
        QCOMPARE(item.trayIcon()->contextMenu(), &menu);
        item.show(Glyph::of(Snapshot {}), RingInk{Qt::black, {}}, Appearance::light);
        // The fallback has one tooltip string, so the label and the spoken health are joined by a
        // line break.
        QCOMPARE(item.trayIcon()->toolTip(), QStringLiteral("Mirev, reading your computer\nreading"));
        QVERIFY(!item.trayIcon()->icon().isNull());
        QVERIFY(item.trayIcon()->icon().availableSizes().contains(QSize(22, 22)));

        // A watcher that starts later takes the item over; one that goes away hands it back.
        Watcher watcher(bus.connect("watcher"));
        QVERIFY(watcher.start());
        // Both handovers follow the watcher's coming and going on the bus, so they are waited for;
        // the item itself is never restarted.
        QTRY_VERIFY(!item.usesFallback());
        watcher.stop();
        QTRY_VERIFY(item.usesFallback());
    }

    void withoutABusTheTrayIconStandsIn()
    {
        const QString name = QStringLiteral("nowhere");
        {
            // The inner scope destroys the item, and the connection it was given, before the name
            // is disconnected below; Qt asks that no QDBusConnection object still use a name at
            // that point.
            QMenu menu;
            StatusItem item(&menu, QDBusConnection::connectToBus(QStringLiteral("unix:path=") + TestSupport::path("no-bus"), name));
            item.start();
            QVERIFY(item.usesFallback());
        }
        // connectToBus registers the name even when connecting fails, so it is removed here to
        // keep it from lingering in the process.
        QDBusConnection::disconnectFromBus(name);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc code has to be included after
// the class, as the last line does.
MIREV_TEST_WIDGETS_MAIN(TestStatusItem)
#include "moc_TrayWatcher.cpp"
#include "tst_app_statusitem.moc"
