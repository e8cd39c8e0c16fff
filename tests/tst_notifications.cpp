// Tests of desktop notifications against a notification server of the test's own.
#include "NotificationServer.h"
#include "Platform/Desktop/Notifications.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "support/FakeNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QSignalSpy>

#include <memory>

// A private bus with the server and a client, each on a connection of its own.
struct Rig {
    // The server and the client each get a connection made from the same bus, so every message
    // between them crosses a real bus. The capability list is taken by value and moved on to the
    // server.
    explicit Rig(QStringList capabilities)
        : server(bus.connect("server"), std::move(capabilities))
        , client(bus.connect("client"))
    {
    }
    // The server is started only when the bus came up. Construction alone is not enough, so each
    // test checks this result before it posts.
    bool start() { return bus.isValid() && server.start(); }

    // Must stay the first member: members are built in declaration order and both others call
    // bus.connect() while being built. It is also destroyed last, after the two that use its
    // connections.
    PrivateBus bus;
    NotificationServer server;
    DBusNotifications client;
};

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row and reads the columns with QFETCH.
class TestNotifications : public QObject {
    Q_OBJECT

    static NotificationRequest request(const QString& title, const QVariant& context)
    {
        // Offers the single action "show". Several tests answer with the key "remedy" instead and
        // expect it back unchanged, so they rely on the client passing on the key it receives
        // without matching it against the offered ones.
        return { title, QStringLiteral("body"), { { QStringLiteral("show"), QStringLiteral("Show") } }, context };
    }

private slots:
    // --- Body text for servers that read markup ---
    void escaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The ampersand has to be replaced before the angle brackets. The other way round, "<"
        // would become "&lt;" and then "&amp;lt;", which the next row would catch.
        QTest::newRow("ampersand") << "A & B" << "A &amp; B";
        QTest::newRow("angle brackets") << "<b>bold</b>" << "&lt;b&gt;bold&lt;/b&gt;";
        // Text that already looks like an entity is escaped again, so the user sees the five
        // characters as they were written.
        QTest::newRow("an entity stays literal") << "&amp;" << "&amp;amp;";
        // Quotes need no escaping outside attributes. QString::toHtmlEscaped() would turn the
        // double quotes into &quot; and fail this row.
        QTest::newRow("quotes untouched") << "Restart X's \"extensions\"" << "Restart X's \"extensions\"";
        QTest::newRow("ellipsis untouched") << "Free 1.2 GB…" << "Free 1.2 GB…";
        QTest::newRow("empty") << "" << "";
    }
    void escaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(NotificationText::escaped(text), expected);
    }

    // --- The real client against a server of our own ---
    void notifyCarriesTheRequest_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("sentBody");
        const QString body = QStringLiteral("Quitting R&D <Beta> gives back about 2.0 GB. Save your work first.");
        // The rows differ only in "body-markup". With it the body must arrive escaped, without it
        // the same body must arrive untouched, because a plain server would show "&amp;"
        // literally.
        QTest::newRow("markup server") << QStringList { "body", "body-markup", "actions" }
                                       << "Quitting R&amp;D &lt;Beta&gt; gives back about 2.0 GB. Save your work first.";
        QTest::newRow("plain server") << QStringList { "body", "actions" } << body;
    }
    void notifyCarriesTheRequest()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, sentBody);
        Rig rig(capabilities);
        QVERIFY2(rig.start(), qPrintable(rig.bus.error()));
        NotificationServer& server = rig.server;
        DBusNotifications& client = rig.client;

        client.post({ QStringLiteral("R&D <Beta> holds 2.0 GB"),
            QStringLiteral("Quitting R&D <Beta> gives back about 2.0 GB. Save your work first."),
            { { "remedy", "Quit R&D <Beta>" }, { "free", "Free 3.1 GB…" }, { "show", "Show" } },
            QStringLiteral("app:R&D") });

        // Delivery is asynchronous. QTRY_COMPARE keeps the event loop running while it polls,
        // which a plain QCOMPARE here would not do.
        QTRY_COMPARE(server.calls.size(), 1);
        const NotificationServer::Call call = server.calls.first();
        qInfo().noquote() << "Notify received:" << call.app << call.replaces << call.icon << call.summary << call.body
                          << call.actions << call.hints << call.timeout;
        QCOMPARE(call.app, "Mirev");
        // Zero asks the server for a new notification instead of replacing one that is showing.
        QCOMPARE(call.replaces, 0u);
        QCOMPARE(call.summary, "R&D <Beta> holds 2.0 GB"); // the summary is never markup
        QCOMPARE(call.body, sentBody);
        // D-Bus carries actions as one flat list of key and label in turn. The three requested
        // actions give six strings, and the client adds the pair "default" and "", the key
        // reported when the notification itself is clicked.
        QCOMPARE(call.actions,
            QStringList({ "remedy", "Quit R&D <Beta>", "free", "Free 3.1 GB…", "show", "Show", "default", "" }));
        QCOMPARE(call.hints.value("suppress-sound"), QVariant(true));
        // Minus one leaves the expiry time to the server.
        QCOMPARE(call.timeout, -1);
    }

    void anActionComesBackWithItsOwnNotificationsContext()
    {
        Rig rig({ "actions" });
        QVERIFY2(rig.start(), qPrintable(rig.bus.error()));
        NotificationServer& server = rig.server;
        DBusNotifications& client = rig.client;
        QSignalSpy actions(&client, &Notifications::actionInvoked);

        // The server numbers in order of arrival, so this one becomes 41 and the next 42. The
        // different contexts show which notification an answer was matched to.
        client.post(request("older", QStringLiteral("holder:Code")));
        client.post(request("newer", QStringLiteral("app:Slack")));
        QTRY_COMPARE(server.calls.size(), 2);

        // The remedy on the older notification acts on the older notification's finding.
        server.emitSignal("ActionInvoked", { 41u, "remedy" });
        QTRY_COMPARE(actions.size(), 1);
        // The signal carries the server's number, the action key and the context given to post().
        // A client that remembered only its latest post would return "app:Slack" here.
        QCOMPARE(actions.at(0), QVariantList({ 41u, "remedy", QVariant(QStringLiteral("holder:Code")) }));

        server.emitSignal("ActionInvoked", { 42u, Notifications::defaultAction() });
        QTRY_COMPARE(actions.size(), 2);
        QCOMPARE(actions.at(1), QVariantList({ 42u, "default", QVariant(QStringLiteral("app:Slack")) }));
    }

    void answersToOtherNotificationsAreIgnored()
    {
        Rig rig({ "actions" });
        QVERIFY2(rig.start(), qPrintable(rig.bus.error()));
        NotificationServer& server = rig.server;
        DBusNotifications& client = rig.client;
        QSignalSpy actions(&client, &Notifications::actionInvoked);
        QSignalSpy closed(&client, &Notifications::closed);

        client.post(request("ours", 7));
        QTRY_COMPARE(server.calls.size(), 1);

        // Another program's notification, and a sender that is not the server.
        server.emitSignal("ActionInvoked", { 99u, "show" });
        QDBusConnection stranger = rig.bus.connect("stranger");
        // Path, interface and member are those of the real signal; the service name serves as the
        // interface name too. With the id 41, which is ours, only the sender is left to tell it
        // apart.
        QDBusMessage forged = QDBusMessage::createSignal(NotificationServer::path(), NotificationServer::service(), "ActionInvoked");
        forged << 41u << QStringLiteral("remedy");
        stranger.send(forged);

        // Closing ours is reported once, and afterwards nothing for that id is answered.
        server.emitSignal("NotificationClosed", { 41u, 2u });
        QTRY_COMPARE(closed.size(), 1);
        // The arguments are the id, the reason number from the server and the context of the post.
        QCOMPARE(closed.at(0), QVariantList({ 41u, 2u, QVariant(7) }));
        server.emitSignal("ActionInvoked", { 41u, "show" });
        server.emitSignal("NotificationClosed", { 41u, 1u });
        server.emitSignal("NotificationClosed", { 99u, 1u });
        // Signals that must not arrive give no condition to wait for, so the event loop runs for a
        // fixed time before the counts are checked. Without this the checks could pass simply
        // because nothing had been delivered yet.
        QTest::qWait(200);
        QCOMPARE(actions.size(), 0);
        QCOMPARE(closed.size(), 1);
    }

    // The server restarts (a new process takes the name) and numbers another program's notification
    // as it numbered ours: that one is neither closed nor answered for, and ours from the new server are.
    void aRestartedServersNumbersAreItsOwn()
    {
        // Rig is not used here because the server has to be replaced while the bus and the client
        // live on.
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        DBusNotifications client(bus.connect("client"));
        QSignalSpy actions(&client, &Notifications::actionInvoked);
        QSignalSpy closed(&client, &Notifications::closed);

        QDBusConnection firstBus = bus.connect("first");
        // Kept because the handle is given up below, while disconnectFromBus() needs the name.
        const QString firstName = firstBus.name();
        auto first = std::make_unique<NotificationServer>(firstBus, QStringList { "actions" });
        // QDBusConnection is a shared handle, and the connection stays open while any copy exists.
        // The test drops its own copy so that destroying the server and disconnecting the name can
        // really end it.
        firstBus = QDBusConnection(QString());
        QVERIFY(first->start());
        // The ticket is handed back at once, before the server has answered with a number, and is
        // what withdraw() takes later.
        const Notifications::Ticket ours = client.post(request("ours", QStringLiteral("holder:Code")));
        QTRY_COMPARE(first->calls.size(), 1);
        // Once an answer to it arrives, the client holds the number the first server gave (41).
        first->emitSignal("ActionInvoked", { 41u, "show" });
        QTRY_COMPARE(actions.size(), 1);

        // The first server's process ends; another starts and takes the name.
        first.reset();
        QDBusConnection::disconnectFromBus(firstName);
        QDBusConnection probe = bus.connect("probe");
        // The bus releases the name in its own time. Waiting for that keeps the second server from
        // asking for a name that still has an owner.
        QTRY_VERIFY(!probe.interface()->isServiceRegistered(NotificationServer::service()).value());
        NotificationServer second(bus.connect("second"), { "actions" });
        QVERIFY(second.start());

        // Another program's notification, which the new server numbers 41 too.
        QDBusMessage notify = QDBusMessage::createMethodCall(NotificationServer::service(), NotificationServer::path(),
            NotificationServer::service(), "Notify");
        // The arguments follow the order of Notify: application, replaced id, icon, summary, body,
        // actions, hints, timeout. Their types form the D-Bus signature, hence 0u for an unsigned
        // id.
        notify << QStringLiteral("Other") << 0u << QString() << QStringLiteral("theirs") << QString() << QStringList()
               << QVariantMap() << -1;
        QDBusPendingReply<uint> numbered = bus.connect("other").asyncCall(notify);
        QTRY_VERIFY(numbered.isFinished());
        QVERIFY2(numbered.isValid(), qPrintable(numbered.error().message()));
        // The collision the test depends on: the new server starts at 41 again, so this number now
        // belongs to another program.
        QCOMPARE(numbered.value(), 41u);

        // Ours is no longer on the desktop: withdrawing it closes nothing, and answers to 41 are theirs.
        client.withdraw(ours);
        const Notifications::Ticket later = client.post(request("later", QStringLiteral("disk")));
        // Counts the other program's notification, 41, and "later", 42.
        QTRY_COMPARE(second.calls.size(), 2);
        second.emitSignal("ActionInvoked", { 41u, "remedy" });
        second.emitSignal("NotificationClosed", { 41u, 2u });
        second.emitSignal("ActionInvoked", { 42u, "show" });
        // Signals from one sender arrive in order, so once the answer to 42 is here the two for 41
        // have been delivered as well. The count is two because the first server's answer is still
        // in the spy.
        QTRY_COMPARE(actions.size(), 2);
        QCOMPARE(actions.at(1), QVariantList({ 42u, "show", QVariant(QStringLiteral("disk")) }));
        QCOMPARE(closed.size(), 0);
        // No close request reached this server, so withdrawing the old ticket did not take down
        // the other program's 41.
        QCOMPARE(second.closed, QList<uint>());

        // The new server's own number is withdrawn from it.
        client.withdraw(later);
        QTRY_COMPARE(second.closed, QList<uint>({ 42u }));
    }

    void capabilitiesAreReadOnce()
    {
        Rig rig({ "body-markup" });
        QVERIFY2(rig.start(), qPrintable(rig.bus.error()));
        NotificationServer& server = rig.server;
        DBusNotifications& client = rig.client;

        // The three posts are made without returning to the event loop, so they are all waiting
        // before any reply can be handled. They must share one capability read and still go out in
        // order.
        for (int i = 0; i < 3; ++i)
            client.post(request(QStringLiteral("first %1").arg(i), i));
        QTRY_COMPARE(server.calls.size(), 3);
        client.post(request("later", 3));
        QTRY_COMPARE(server.calls.size(), 4);
        QCOMPARE(server.capabilityReads, 1);
        QCOMPARE(server.calls.at(0).summary, "first 0");
        QCOMPARE(server.calls.at(3).summary, "later");
    }

    void aPostWithoutServerIsDroppedAndALaterServerIsAsked()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        DBusNotifications client(bus.connect("client"));
        client.post(request("lost", 1));
        // The bus answers in order: once a later question is answered, the post has been refused.
        QSignalSpy read(&client, &Notifications::permissionRead);
        client.readPermission();
        // Allows 20 seconds instead of the default five for the bus to answer.
        QTRY_COMPARE_WITH_TIMEOUT(read.size(), 1, 20000);

        NotificationServer server(bus.connect("server"), {});
        QVERIFY(server.start());
        client.post(request("seen", 2));
        QTRY_COMPARE(server.calls.size(), 1);
        // The first call is "seen", so "lost" was dropped and not kept for a server that turns up
        // later.
        QCOMPARE(server.calls.first().summary, "seen");
        // The failed attempt without a server must not be remembered as an answer: the new server
        // is asked for its capabilities.
        QCOMPARE(server.capabilityReads, 1);
        QCOMPARE(server.calls.first().body, "body"); // no markup capability: sent as it stands
    }

    void permission_data()
    {
        QTest::addColumn<bool>("serverRuns");
        QTest::addColumn<QStringList>("activatable");
        QTest::addColumn<Notifications::Permission>("expected");
        // Permission is granted when the notification service has an owner or when the bus could
        // start one on demand, and denied otherwise. The row with another activatable name shows
        // that the name itself is checked.
        QTest::newRow("no server") << false << QStringList() << Notifications::Permission::denied;
        QTest::newRow("another name activatable") << false << QStringList { "org.example.Other" }
                                                  << Notifications::Permission::denied;
        QTest::newRow("server running") << true << QStringList() << Notifications::Permission::granted;
        QTest::newRow("server activatable") << false << QStringList { NotificationServer::service() } << Notifications::Permission::granted;
    }
    void permission()
    {
        QFETCH(bool, serverRuns);
        QFETCH(QStringList, activatable);
        QFETCH(Notifications::Permission, expected);
        PrivateBus bus(activatable);
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        // Built in every row, but it serves only after start(), so the rows without a running
        // server are unaffected.
        NotificationServer server(bus.connect("server"), {});
        if (serverRuns)
            QVERIFY(server.start());
        DBusNotifications client(bus.connect("client"));
        QSignalSpy read(&client, &Notifications::permissionRead);
        client.readPermission();
        QCOMPARE(read.size(), 0); // returns at once
        QTRY_COMPARE(read.size(), 1);
        QCOMPARE(read.first().first().value<Notifications::Permission>(), expected);
    }

    void permissionDeniedWithoutABus()
    {
        // Nothing listens at this path, so the client is given a connection that never opened. It
        // must still answer the permission question, and a post must do no harm.
        DBusNotifications client(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + TestSupport::path("no-bus"), QStringLiteral("nowhere")));
        QSignalSpy read(&client, &Notifications::permissionRead);
        client.readPermission();
        client.post(request("nowhere", 1));
        QTRY_COMPARE(read.size(), 1);
        QCOMPARE(read.first().first().value<Notifications::Permission>(), Notifications::Permission::denied);
        // Qt keeps named connections for the whole process, so the name is removed here.
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }

    // --- The fake ---
    void fakeRecordsAndAnswersLikeTheClient()
    {
        FakeNotifications fake;
        QSignalSpy actions(&fake, &Notifications::actionInvoked);
        QSignalSpy closed(&fake, &Notifications::closed);
        fake.post(request("one", QStringLiteral("holder:Code")));
        fake.post(request("two", QVariant()));
        QCOMPARE(fake.posts.size(), 2);
        QCOMPARE(fake.posts.at(0).request, request("one", QStringLiteral("holder:Code")));
        const uint first = fake.posts.at(0).id;
        const uint second = fake.posts.at(1).id;
        QVERIFY(first != second);

        fake.invoke(first, "remedy");
        // An id that was never given out must be ignored, just as the real client ignores 99
        // above.
        fake.invoke(second + 100, "remedy");
        fake.close(second);
        // Closing forgets the id, so this late answer is dropped and the count below stays at one.
        fake.invoke(second, "show");
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.at(0), QVariantList({ first, "remedy", QVariant(QStringLiteral("holder:Code")) }));
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).toUInt(), second);
    }

    void fakePermissionArrivesLater()
    {
        FakeNotifications fake;
        fake.permission = Notifications::Permission::denied;
        QSignalSpy read(&fake, &Notifications::permissionRead);
        fake.readPermission();
        // Like the real client, the fake must not emit from inside readPermission(), so callers
        // cannot come to rely on an immediate answer.
        QCOMPARE(read.size(), 0);
        QTRY_COMPARE(read.size(), 1);
        QCOMPARE(read.first().first().value<Notifications::Permission>(), Notifications::Permission::denied);
    }

    void onlyTheLatestNotificationsAreRemembered()
    {
        FakeNotifications fake;
        QSignalSpy actions(&fake, &Notifications::actionInvoked);
        // One post more than the 64 that are remembered. Each context equals its index, so the
        // post at 0 is forgotten while those at 1 and 64, the two ends of the remembered range,
        // still answer.
        for (int i = 0; i < 65; ++i)
            fake.post(request("n", i));
        fake.invoke(fake.posts.at(0).id, "show");
        QCOMPARE(actions.size(), 0);
        fake.invoke(fake.posts.at(1).id, "show");
        fake.invoke(fake.posts.at(64).id, "show");
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0).at(2), QVariant(1));
        QCOMPARE(actions.at(1).at(2), QVariant(64));
    }
};

// The generated .moc file has to be included after the class, because Q_OBJECT is used in a source
// file and the generated code needs the full definition.
MIREV_TEST_MAIN(TestNotifications)
#include "moc_NotificationServer.cpp"
#include "tst_notifications.moc"
