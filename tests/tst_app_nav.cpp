// Tests of the navigation state and the Go actions' pages.
#include "App/Navigation/Nav.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <cstddef>
#include <new>

// Lets Info travel through Qt's meta type system, which infoIds_data() uses to store one in each
// row and infoIds() to fetch it back.
Q_DECLARE_METATYPE(Info)

namespace {

// Runs the event loop until a swap asked for before the call has had its turn: a timer started
// after the swap's, with a longer delay, fires after it however late both are.
bool pastTheSwap()
{
    bool past = false;
    // One millisecond more than the swap's own delay is enough, because what counts is the order
    // in which the two timers fall due, not how long the wait takes.
    QTimer::singleShot(Nav::swapDelayMs + 1, [&past] { past = true; });
    // The wait ends as soon as the flag is set; the minute is just the limit after which the
    // caller's QVERIFY fails.
    return QTest::qWaitFor([&past] { return past; }, 60'000);
}

} // namespace

// No Nav is shared between the slots: those that need one build their own, so a slot can run alone
// or in any order.
class TestNav : public QObject {
    Q_OBJECT
private slots:
    void destinationsInOrder()
    {
        QStringList raw, titles, keys, symbols;
        // One walk fills four lists that are then compared whole, so a destination added, dropped
        // or moved fails here even if its own texts are right.
        for (Destination d : Destinations::allCases()) {
            raw << Destinations::rawValue(d);
            titles << Destinations::title(d);
            keys << Destinations::key(d);
            symbols << Destinations::symbol(d);
        }
        QCOMPARE(raw, QStringList({ "diagnosis", "sessions", "processes", "disk", "history", "autopilot" }));
        QCOMPARE(titles, QStringList({ "Diagnosis", "Agent sessions", "Processes", "Disk", "History", "Autopilot" }));
        QCOMPARE(keys, QStringList({ "1", "2", "3", "4", "5", "6" }));
        QCOMPARE(symbols,
            QStringList({ "stethoscope", "person.2", "list.bullet.rectangle", "internaldrive", "clock", "airplane" }));
    }

    void rawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected"); // -1: no page
        QTest::newRow("history") << "history" << int(Destination::history);
        QTest::newRow("autopilot") << "autopilot" << int(Destination::autopilot);
        // The lookup takes the exact raw value: a title, a capital or a blank around the word
        // finds no page.
        QTest::newRow("title, capitalised") << "Diagnosis" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("blank around") << " disk" << -1;
        QTest::newRow("other word") << "settings" << -1;
    }

    void rawValues()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const auto d = Destinations::fromRawValue(raw);
        if (expected < 0)
            QVERIFY(!d);
        else
            QCOMPARE(int(*d), expected);
    }

    void infoIds_data()
    {
        QTest::addColumn<Info>("info");
        QTest::addColumn<QString>("id");
        QTest::newRow("finding") << Info::finding("holder:Slack") << "f:holder:Slack";
        // "f:" goes in front and the finding's own id follows untouched, colons included.
        QTest::newRow("finding with colons") << Info::finding("orphan:1234") << "f:orphan:1234";
        QTest::newRow("session") << Info::session(4242) << "s:4242";
        QTest::newRow("leftovers session") << Info::session(-1) << "s:-1";
        QTest::newRow("disk page") << Info::page(Destination::disk) << "p:disk";
        QTest::newRow("autopilot") << Info::autopilot() << "autopilot";
    }

    void infoIds()
    {
        QFETCH(Info, info);
        QFETCH(QString, id);
        QCOMPARE(info.id(), id);
    }

    void infoEquality()
    {
        QCOMPARE(Info::finding("a"), Info::finding("a"));
        QVERIFY(Info::finding("a") != Info::finding("b"));
        QVERIFY(Info::session(1) != Info::page(Destination::sessions));
        QCOMPARE(Info::page(Destination::history), Info::page(Destination::history));
        // Four entries with one duplicate leave three, which takes equality and qHash working
        // together.
        const QSet<Info> set { Info::finding("a"), Info::finding("a"), Info::session(-1), Info::autopilot() };
        QCOMPARE(set.size(), 3);
        QCOMPARE(qHash(Info::session(7)), qHash(Info::session(7)));
    }

    void startsOnDiagnosisWithNoSheet()
    {
        Nav nav;
        QCOMPARE(nav.destination(), Destination::diagnosis);
        QVERIFY(!nav.info());
        QVERIFY(nav.windowShown());
    }

    void choosingTheSamePageChangesNothing()
    {
        Nav nav;
        QSignalSpy changed(&nav, &Nav::destinationChanged);
        nav.setDestination(Destination::diagnosis);
        QCOMPARE(changed.size(), 0);
        nav.setDestination(Destination::history);
        nav.setDestination(Destination::history);
        QCOMPARE(changed.size(), 1);
    }

    void showingOpensAtOnce()
    {
        Nav nav;
        nav.show(Info::finding("thrash"));
        QCOMPARE(nav.info(), std::optional(Info::finding("thrash")));
    }

    void showingTheOpenSheetKeepsItOpen()
    {
        Nav nav;
        nav.show(Info::autopilot());
        // Made after the first show, the spy counts the second one alone.
        QSignalSpy changed(&nav, &Nav::infoChanged);
        nav.show(Info::autopilot());
        // Announced again, but never closed in between.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(nav.info(), std::optional(Info::autopilot()));
        // A swap wrongly scheduled for the same sheet would act only later, so the state is read
        // again once that time has passed.
        QVERIFY(pastTheSwap());
        QCOMPARE(nav.info(), std::optional(Info::autopilot()));
    }

    void anotherSheetSwapsAfterThePause()
    {
        Nav nav;
        nav.show(Info::finding("a"));
        QElapsedTimer clock;
        clock.start();
        nav.show(Info::finding("b"));
        QVERIFY(!nav.info());
        QTRY_COMPARE(nav.info(), std::optional(Info::finding("b")));
        // The clock started before the second show, so it covers the whole pause; 20 ms of slack
        // allow for a timer that fires slightly early.
        QVERIFY2(clock.elapsed() >= Nav::swapDelayMs - 20, qPrintable(QString::number(clock.elapsed())));
    }

    void aSheetOpenedDuringThePauseStays()
    {
        Nav nav;
        nav.show(Info::finding("a"));
        nav.show(Info::finding("b"));
        nav.show(Info::finding("c")); // nothing is open: c opens at once
        QCOMPARE(nav.info(), std::optional(Info::finding("c")));
        // The swap to b is still due when c opens; once its turn comes it must leave c alone.
        QVERIFY(pastTheSwap());
        QCOMPARE(nav.info(), std::optional(Info::finding("c")));
    }

    void showingNoneCloses()
    {
        Nav nav;
        QSignalSpy changed(&nav, &Nav::infoChanged);
        nav.show(std::nullopt);
        QVERIFY(!nav.info());
        nav.show(Info::session(3));
        nav.show(std::nullopt);
        QVERIFY(!nav.info());
        // Closing with nothing open is announced too: one for that, one for the session, one for
        // closing it.
        QCOMPARE(changed.size(), 3);
    }

    // A swap pending when its Nav goes never reaches a Nav made later where that one was, as a new
    // allocation may well be.
    void theDelayedSwapDoesNotOutliveTheNav()
    {
        // Raw storage, sized and aligned for a Nav, makes both objects live at the very same
        // address instead of hoping that the allocator reuses one.
        alignas(Nav) std::byte place[sizeof(Nav)];
        Nav* nav = new (place) Nav;
        nav->show(Info::finding("a"));
        nav->show(Info::finding("b"));
        // Ends the object with its swap to b still pending, while the storage stays for the next
        // one.
        nav->~Nav();
        nav = new (place) Nav;
        // Placement new has no owner, so the guard destroys the second Nav, also when a failed
        // check returns early. It stands before the spy and therefore runs after the spy is gone.
        const auto gone = qScopeGuard([nav] { nav->~Nav(); });
        QSignalSpy changed(nav, &Nav::infoChanged);
        QVERIFY(pastTheSwap());
        QVERIFY(!nav->info());
        QCOMPARE(changed.size(), 0);
    }

    void windowShownAnnouncesChanges()
    {
        Nav nav;
        QSignalSpy shown(&nav, &Nav::windowShownChanged);
        // A Nav starts with its window shown, so of these three calls only the middle one is a
        // change.
        nav.setWindowShown(true);
        nav.setWindowShown(false);
        nav.setWindowShown(false);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toBool(), false);
    }
};

MIREV_TEST_WIDGETS_MAIN(TestNav)
#include "tst_app_nav.moc"
