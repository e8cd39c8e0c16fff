// Tests of the desktop's motion setting and colour scheme through a settings portal of the test's own.
#include "Platform/Desktop/DesktopSettings.h"
#include "PrivateBus.h"
#include "TestSupport.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>

// A settings portal of the test's own, answering Read from a table.
class Portal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // A QDBusConnection is a shared handle, so this copy still means the connection the test
    // opened. Everything the portal registers and sends below goes through it.
    explicit Portal(QDBusConnection bus)
        : bus_(std::move(bus))
    {
    }

    // The object is registered before the service name is claimed, so a client that sees the name
    // appear can already call Read. ExportAllSlots is what makes Read callable over the bus, and a
    // failed first step skips the second.
    bool start()
    {
        return bus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots)
            && bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    // Sends the signal alone and leaves the table as it was, so a value seen after a change can
    // have come only from the signal. The value sits in one variant here, while a reply of Read
    // wraps it in two.
    void change(const QString& group, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        bus_.send(signal);
    }

    // Keyed "group/key", the name Read builds. Fill it before start(), because a key missing from
    // it is answered with an error.
    QHash<QString, QVariant> values;
    // Counts calls of Read, including those for a key the table does not hold.
    int reads = 0;

public slots:
    // QtDBus fills in the trailing QDBusMessage itself. It is not part of the D-Bus signature, so
    // callers pass two strings.
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message)
    {
        ++reads;
        const QString name = group + QLatin1Char('/') + key;
        if (!values.contains(name)) {
            // A delayed reply stops QtDBus from answering with the return value, so the error sent
            // next is the one reply and the empty value returned after it goes nowhere.
            message.setDelayedReply(true);
            bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), name));
            return {};
        }
        // The portal's first version wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(name))));
    }

private:
    QDBusConnection bus_;
};

class TestDesktopSettings : public QObject {
    Q_OBJECT
private slots:
    void values_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("reduce"); // -1: says nothing of motion
        QTest::newRow("GNOME animations off") << "org.gnome.desktop.interface" << "enable-animations" << QVariant(false) << 1;
        QTest::newRow("GNOME animations on") << "org.gnome.desktop.interface" << "enable-animations" << QVariant(true) << 0;
        // The type counts as well as the key: the text "false" is not taken for the boolean, and
        // the setting stays unknown instead of turning motion off.
        QTest::newRow("GNOME text value") << "org.gnome.desktop.interface" << "enable-animations" << QVariant("false") << -1;
        QTest::newRow("KDE factor 0") << "org.kde.kdeglobals.KDE" << "AnimationDurationFactor" << QVariant(0.0) << 1;
        QTest::newRow("KDE factor 1") << "org.kde.kdeglobals.KDE" << "AnimationDurationFactor" << QVariant(1.0) << 0;
        QTest::newRow("KDE factor text") << "org.kde.kdeglobals.KDE" << "AnimationDurationFactor" << QVariant("0") << -1;
        QTest::newRow("colour scheme") << "org.freedesktop.appearance" << "color-scheme" << QVariant(1u) << -1;
        // A variant inside a variant must be unwrapped before its type is checked, since
        // Portal::Read answers in that form.
        QTest::newRow("wrapped") << "org.gnome.desktop.interface" << "enable-animations"
                                 << QVariant::fromValue(QDBusVariant(QVariant(false))) << 1;
    }

    void values()
    {
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, reduce);
        const auto read = DesktopSettings::reduceMotionFrom(group, key, value);
        // Three outcomes are told apart: no answer for -1, and otherwise a held true for 1 or a
        // held false for 0.
        if (reduce < 0)
            QVERIFY(!read);
        else
            QCOMPARE(read, std::optional<bool>(reduce == 1));
    }

    void colorSchemes_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("scheme"); // -1: says nothing of it
        const QString appearance = QStringLiteral("org.freedesktop.appearance");
        QTest::newRow("no preference") << appearance << "color-scheme" << QVariant(0u) << 0;
        QTest::newRow("prefer dark") << appearance << "color-scheme" << QVariant(1u) << 1;
        QTest::newRow("prefer light") << appearance << "color-scheme" << QVariant(2u) << 2;
        // The number may arrive signed or unsigned. The text "1" further down is still refused.
        QTest::newRow("signed") << appearance << "color-scheme" << QVariant(1) << 1;
        QTest::newRow("wrapped") << appearance << "color-scheme" << QVariant::fromValue(QDBusVariant(QVariant(2u))) << 2;
        // A number outside 0 to 2 gives no scheme, so it is not cast blindly to the enum.
        QTest::newRow("unknown value") << appearance << "color-scheme" << QVariant(7u) << -1;
        QTest::newRow("text") << appearance << "color-scheme" << QVariant("1") << -1;
        QTest::newRow("another key") << appearance << "accent-color" << QVariant(1u) << -1;
        QTest::newRow("motion") << "org.gnome.desktop.interface" << "enable-animations" << QVariant(false) << -1;
    }
    void colorSchemes()
    {
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, scheme);
        const auto read = DesktopSettings::colorSchemeFrom(group, key, value);
        if (scheme < 0)
            QVERIFY(!read);
        else
            QCOMPARE(read, std::optional(DesktopSettings::ColorScheme(scheme)));
    }

    void readsThePortalAndFollowsIt()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        Portal portal(bus.connect("portal"));
        portal.values.insert(QStringLiteral("org.gnome.desktop.interface/enable-animations"), false);
        portal.values.insert(QStringLiteral("org.freedesktop.appearance/color-scheme"), 2u);
        QVERIFY(portal.start());

        DesktopSettings settings(bus.connect("app"));
        QVERIFY(!settings.reduceMotion());
        // The spy must exist before start(), or the change made by the first answer would go
        // uncounted.
        QSignalSpy changed(&settings, &DesktopSettings::reduceMotionChanged);
        settings.start();
        QTRY_VERIFY(settings.reduceMotion());
        QCOMPARE(changed.size(), 1);
        // The table holds two entries but three reads are expected: a key answered with NotFound
        // is counted too, and that error must not disturb the values that were found.
        QTRY_COMPARE(portal.reads, 3);
        QTRY_COMPARE(settings.colorScheme(), std::optional(DesktopSettings::ColorScheme::preferLight));
        // This spy is created after the first scheme has arrived, so the count of 1 below belongs
        // to the signal alone.
        QSignalSpy scheme(&settings, &DesktopSettings::colorSchemeChanged);
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1u);
        QTRY_COMPARE(settings.colorScheme(), std::optional(DesktopSettings::ColorScheme::preferDark));
        QCOMPARE(scheme.size(), 1);
        // Still the one motion change from the start: a new colour scheme must not be announced as
        // a change of motion.
        QCOMPARE(changed.size(), 1);

        portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
        QTRY_VERIFY(!settings.reduceMotion());
        QCOMPARE(changed.size(), 2);
        portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme"), QStringLiteral("Adwaita"));
        // That nothing happens cannot be polled for, so the test gives the signal 100 ms to arrive
        // before it compares the count.
        QTest::qWait(100);
        QCOMPARE(changed.size(), 2);
    }

    void withoutAPortalMotionStaysOn()
    {
        // A fresh bus on which no portal is registered, so the reads fail. Motion then stays
        // unreduced and the scheme stays empty, instead of holding a made-up default.
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        DesktopSettings settings(bus.connect("app"));
        settings.start();
        QTest::qWait(100);
        QVERIFY(!settings.reduceMotion());
        QVERIFY(!settings.colorScheme());
    }
};

MIREV_TEST_MAIN(TestDesktopSettings)
#include "tst_desktopsettings.moc"
