// Tests of the StatusNotifierItem as a tray host sees it.
#include "App/Shell/StatusNotifierItem.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "TrayWatcher.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QSignalSpy>

// Records the item's change signals as a host hears them.
class Listener : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // The match rules are tied to one service name and to the host's own connection, so the
    // listener hears only that item, and hears it over the bus rather than through direct Qt
    // signals.
    Listener(QDBusConnection bus, const QString& service)
    {
        // These three carry no arguments and share one slot, which tells them apart by the
        // message's member name.
        for (const char* name : { "NewIcon", "NewToolTip", "NewTitle" })
            bus.connect(service, kItemPath, kItemInterface, QLatin1String(name), this, SLOT(changed()));
        // The label signal has its own slot because it carries two strings, the label and the
        // guide.
        bus.connect(service, kItemPath, kItemInterface, QStringLiteral("XAyatanaNewLabel"), this,
            SLOT(newLabel(QString, QString)));
        // The match rules reach the bus on this connection, the item's signals on another: a round
        // trip here makes sure the bus has the rules before the test changes anything.
        bus.interface()->isServiceRegistered(service);
    }

    // Arrival order is kept, so tests can compare the whole sequence. An entry is a bare member
    // name such as NewIcon, or "label <label>|<guide>".
    QStringList heard;

private slots:
    // message() is valid only while D-Bus is delivering a call to this object, which is why the
    // class inherits QDBusContext.
    void changed() { heard << message().member(); }
    // The two-argument arg() fills both places in one pass, so a percent sign in the label cannot
    // be taken for a place marker.
    void newLabel(const QString& label, const QString& guide) { heard << QStringLiteral("label %1|%2").arg(label, guide); }
};

// A private bus with the watcher and the item, each on a connection of its own.
struct Rig {
    // Both initialisers call bus.connect(), so the bus must be built before them. Members are
    // built in the order they are declared, not in the order written here.
    Rig()
        : watcher(bus.connect("watcher"))
        , item(QStringLiteral("mirev"), bus.connect("item"))
    {
    }
    // The watcher starts before the item, so the item finds one at once. A failure stops the
    // chain, and the later parts are not started.
    bool start() { return bus.isValid() && watcher.start() && item.start(); }

    // Declared first so that it is built first and destroyed last, after the watcher and the item
    // that use its connections.
    PrivateBus bus;
    Watcher watcher;
    StatusNotifierItem item;
};

// Each test that needs a bus builds its own, so registered names and recorded registrations do not
// carry over from one test to the next.
class TestStatusNotifierItem : public QObject {
    Q_OBJECT
private slots:
    // The face is set before the start and then read back through the bus, so the values are
    // checked as a host receives them, types included.
    void registersAndShowsItsFace()
    {
        Rig rig;
        Watcher& watcher = rig.watcher;
        StatusNotifierItem& item = rig.item;
        // Width and height differ so that swapping them would show in the checks below.
        QImage icon(22, 20, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        // Four different channel values make a wrong byte order visible. This is the first pixel
        // and the next one set is the last, so both ends of the byte array are covered.
        icon.setPixel(0, 0, qRgba(0x12, 0x34, 0x56, 0x78));
        icon.setPixel(21, 19, qRgba(0xff, 0x00, 0x80, 0xff));
        item.setTitle(QStringLiteral("Mirev"));
        item.setIcon(icon);
        item.setLabel(QStringLiteral(" 1.2 GB"), QStringLiteral(" 888.8 MB"));
        item.setToolTip(QStringLiteral("Mirev, 1.2 GB reclaimable"), QString());
        QVERIFY2(rig.start(), qPrintable(rig.bus.error()));
        QVERIFY(item.isWatcherAvailable());

        // The registration is a call over the bus, so the event loop has to run before the watcher
        // has recorded it.
        QTRY_COMPARE(watcher.registrations.size(), 1);
        QCOMPARE(watcher.registrations.first(), item.serviceName());
        QVERIFY(item.serviceName().startsWith(QLatin1String("org.kde.StatusNotifierItem-")));

        const QVariantMap props = watcher.properties(item.serviceName());
        QCOMPARE(props.value("Category").toString(), "ApplicationStatus");
        QCOMPARE(props.value("Id").toString(), "mirev");
        QCOMPARE(props.value("Title").toString(), "Mirev");
        QCOMPARE(props.value("Status").toString(), "Active");
        // Compared as a variant, not with toBool(): a missing property would also read as false
        // there, but here it fails.
        QCOMPARE(props.value("ItemIsMenu"), QVariant(false));
        // A D-Bus object path cannot be empty, so the property needs some valid path even though
        // the item offers no menu.
        QCOMPARE(props.value("Menu").value<QDBusObjectPath>().path(), "/NO_DBUSMENU");
        QCOMPARE(props.value("XAyatanaLabel").toString(), " 1.2 GB");
        QCOMPARE(props.value("XAyatanaLabelGuide").toString(), " 888.8 MB");

        // Qt leaves compound types undecoded in a QDBusArgument. The signature is checked first,
        // because reading the argument moves past its contents.
        const QDBusArgument iconArg = props.value("IconPixmap").value<QDBusArgument>();
        QCOMPARE(iconArg.currentSignature(), "a(iiay)");
        const QList<Pixmap> images = pixmaps(iconArg);
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.first().width, 22);
        QCOMPARE(images.first().height, 20);
        // Four bytes for each pixel with nothing between the rows: 22 * 20 * 4 = 1760.
        QCOMPARE(images.first().argb.size(), 22 * 20 * 4);
        QCOMPARE(images.first().argb.left(4), QByteArray("\x78\x12\x34\x56", 4)); // A R G B, network order
        // The explicit length matters: the third byte is zero, and a plain C string would end
        // after two bytes.
        QCOMPARE(images.first().argb.right(4), QByteArray("\xff\xff\x00\x80", 4));

        const QDBusArgument tipArg = props.value("ToolTip").value<QDBusArgument>();
        QCOMPARE(tipArg.currentSignature(), "(sa(iiay)ss)");
        QString tipIcon, tipTitle, tipText;
        // The fields must be taken in the order of the signature (sa(iiay)ss): icon name,
        // pictures, title, text.
        tipArg.beginStructure();
        tipArg >> tipIcon;
        const QList<Pixmap> tipImages = pixmaps(tipArg);
        tipArg >> tipTitle >> tipText;
        tipArg.endStructure();
        QCOMPARE(tipTitle, "Mirev, 1.2 GB reclaimable");
        QCOMPARE(tipText, "");
        // The icon set on the item is not repeated in its tool tip.
        QVERIFY(tipImages.isEmpty());

        // Hosts that read the introspection data see the protocol's types.
        const QDBusMessage xml = await(watcher.bus,
            QDBusMessage::createMethodCall(item.serviceName(), kItemPath,
                QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")));
        const QString introspection = xml.arguments().value(0).toString();
        // The raw strings need the x delimiter because the types contain a bracket followed by a
        // quote, which would end a plain raw string early.
        for (const char* line : { R"x(<property name="IconPixmap" type="a(iiay)" access="read")x",
                 R"x(<property name="ToolTip" type="(sa(iiay)ss)" access="read")x",
                 R"x(<property name="Menu" type="o" access="read")x", R"x(<method name="Activate">)x",
                 R"x(<signal name="XAyatanaNewLabel">)x" })
            QVERIFY2(introspection.contains(QLatin1String(line)), line);
    }

    // Calls the item's methods as a host would and checks the Qt signal that each one turns into.
    void clicksArriveWithTheirPositions()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.bus.error()));
        Watcher& watcher = rig.watcher;
        StatusNotifierItem& item = rig.item;
        QSignalSpy activated(&item, &StatusNotifierItem::activated);
        QSignalSpy secondary(&item, &StatusNotifierItem::secondaryActivated);
        QSignalSpy menu(&item, &StatusNotifierItem::contextMenuRequested);
        QSignalSpy scrolled(&item, &StatusNotifierItem::scrolled);

        const QString service = item.serviceName();
        // callItem() returns the reply, so the item has already handled the call and the spies can
        // be read without waiting.
        QCOMPARE(watcher.callItem(service, "Activate", { 1204, 12 }).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toPoint(), QPoint(1204, 12));
        watcher.callItem(service, "SecondaryActivate", { 5, 6 });
        watcher.callItem(service, "ContextMenu", { 0, 0 });
        // The two scrolls differ in sign and in direction, so a lost minus or a fixed orientation
        // would fail. The orientation text must arrive as a Qt::Orientation.
        watcher.callItem(service, "Scroll", { -120, "horizontal" });
        watcher.callItem(service, "Scroll", { 120, "vertical" });
        QCOMPARE(secondary.size(), 1);
        QCOMPARE(secondary.first().first().toPoint(), QPoint(5, 6));
        QCOMPARE(menu.size(), 1);
        QCOMPARE(menu.first().first().toPoint(), QPoint(0, 0));
        QCOMPARE(scrolled.size(), 2);
        QCOMPARE(scrolled.at(0), QVariantList({ -120, QVariant::fromValue(Qt::Horizontal) }));
        QCOMPARE(scrolled.at(1), QVariantList({ 120, QVariant::fromValue(Qt::Vertical) }));
    }

    void changesAreAnnouncedOnce()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.bus.error()));
        Watcher& watcher = rig.watcher;
        StatusNotifierItem& item = rig.item;
        // Connected before the first change, since a signal sent earlier would not be repeated for
        // a late listener.
        Listener host(watcher.bus, item.serviceName());

        QImage icon(18, 18, QImage::Format_ARGB32);
        icon.fill(Qt::green);
        // The second round sets the same values again and must stay silent: eight calls, four
        // signals.
        for (int i = 0; i < 2; ++i) {
            item.setLabel(QStringLiteral(" 850 MB"), QStringLiteral(" 888.8 MB"));
            item.setIcon(icon);
            item.setToolTip(QStringLiteral("Mirev, 850 MB reclaimable"), QString());
            item.setTitle(QStringLiteral("Mirev"));
        }
        QTRY_COMPARE(host.heard.size(), 4);
        // The wait above ends as soon as four signals are in. This pause gives a late duplicate
        // time to arrive and fail the exact comparison.
        QTest::qWait(100);
        // The order is that of the setter calls. The two spaces after "label" are the separator
        // and the label's own leading space.
        QCOMPARE(host.heard, QStringList({ "label  850 MB| 888.8 MB", "NewIcon", "NewToolTip", "NewTitle" }));
        const QVariantMap props = watcher.properties(item.serviceName());
        QCOMPARE(props.value("XAyatanaLabel").toString(), " 850 MB");
        QCOMPARE(props.value("Title").toString(), "Mirev");

        // Clearing the label counts as a change even though the guide stays the same.
        item.setLabel(QString(), QStringLiteral(" 888.8 MB"));
        QTRY_COMPARE(host.heard.size(), 5);
        QCOMPARE(host.heard.last(), "label | 888.8 MB");
    }

    void aWatcherThatComesAndGoes()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        StatusNotifierItem item(QStringLiteral("mirev"), bus.connect("item"));
        QSignalSpy available(&item, &StatusNotifierItem::watcherAvailableChanged);
        // Starting succeeds with no watcher on the bus; availability is reported separately.
        QVERIFY(item.start());
        QVERIFY(!item.isWatcherAvailable());

        Watcher watcher(bus.connect("watcher"));
        QVERIFY(watcher.start());
        // The item is not started again: it notices the watcher's arrival and registers by itself.
        QTRY_COMPARE(watcher.registrations.size(), 1);
        QVERIFY(item.isWatcherAvailable());
        QCOMPARE(available.size(), 1);
        QCOMPARE(available.first().first(), QVariant(true));

        watcher.stop();
        // The item learns of the loss over the bus, so this has to wait.
        QTRY_VERIFY(!item.isWatcherAvailable());
        QCOMPARE(available.size(), 2);
        QCOMPARE(available.last().first(), QVariant(false));

        // A restarted watcher (a panel that restarts) gets the item again.
        QVERIFY(watcher.start());
        // The watcher's list survives stop(), so the first registration and the new one make 2.
        QTRY_COMPARE(watcher.registrations.size(), 2);
        QVERIFY(item.isWatcherAvailable());
    }

    void aRefusedItemIsNotAvailable()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        Watcher watcher(bus.connect("watcher"), true);
        QVERIFY(watcher.start());
        StatusNotifierItem item(QStringLiteral("mirev"), bus.connect("item"));
        QSignalSpy available(&item, &StatusNotifierItem::watcherAvailableChanged);
        // Must come before the start that causes the warning. The test also fails if this exact
        // text never appears.
        QTest::ignoreMessage(QtWarningMsg, "StatusNotifierWatcher refused the item: not wanted here");
        QVERIFY(item.start());
        // Two changes that end at false: the item counts as available until the watcher's refusal
        // comes back.
        QTRY_COMPARE(available.size(), 2);
        QVERIFY(!item.isWatcherAvailable());
    }

    // Both items share an id and a process, so their service names must differ by something more
    // than these two.
    void twoItemsHaveTheirOwnNames()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        StatusNotifierItem first(QStringLiteral("mirev"), bus.connect("first"));
        StatusNotifierItem second(QStringLiteral("mirev"), bus.connect("second"));
        QVERIFY(first.start());
        QVERIFY(second.start());
        QVERIFY(first.serviceName() != second.serviceName());
    }

    void withoutABusTheItemDoesNotStart()
    {
        // Qt keeps a connection under this name until disconnectFromBus(). The inner block
        // destroys the item, and its hold on the connection, before that.
        const QString name = QStringLiteral("nowhere");
        {
            StatusNotifierItem item(QStringLiteral("mirev"),
                QDBusConnection::connectToBus(QStringLiteral("unix:path=") + TestSupport::path("no-bus"), name));
            QVERIFY(!item.start());
            QVERIFY(!item.isWatcherAvailable());
        }
        QDBusConnection::disconnectFromBus(name);
    }
};

MIREV_TEST_WIDGETS_MAIN(TestStatusNotifierItem)
#include "moc_TrayWatcher.cpp"
#include "tst_app_statusnotifieritem.moc"
