// Tests of the window's thread in use: samples arriving under a row's context menu and under the
// confirmation dialog never delete what runs them, and ending a stubborn process never stalls it.
#include "App/Diagnosis/DiagnosisView.h"
#include "App/Diagnosis/FindingCard.h"
#include "App/Diagnosis/FindingRow.h"
#include "App/Diagnosis/MemoryMap.h"
#include "App/Navigation/Nav.h"
#include "App/Panel/Confirm.h"
#include "App/Panel/MenuBarPanel.h"
#include "App/Processes/ProcessesView.h"
#include "App/Processes/RemedyBar.h"
#include "Children.h"
#include "Core/Gate/KeepList.h"
#include "Core/Monitor/Monitor.h"
#include "FedMonitor.h"
#include "FindingFixtures.h"
#include "Fixtures.h"
#include "ScriptedAsker.h"
#include "TestSupport.h"
#include "ThreadTime.h"
#include "support/ScriptedSampler.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace FindingFixtures;

namespace {

// Process ids above any kernel's pid_max: nothing real is ever signalled.
constexpr int32_t ghost = 5'000'000;
const QString orphanID = QStringLiteral("orphan:5000000");
const QString command = QStringLiteral("/usr/bin/node /srv/devserver.js");

// An orphan of a process that cannot exist, sampled `tick` seconds after the fixtures' time; every
// other tick a second one comes and goes, so that each tick is a new sample whose rows every view
// builds again (the same findings would be updated in place).
Snapshot orphanSample(int tick)
{
    Finding f = finding(orphanID, Remedy::killTrees({ghost}), 2 * GiB, QStringLiteral("node has run 3 h"),
                        QStringLiteral("node · 1 proc"));
    f.severity = Finding::Severity::warn;
    QList<Finding> findings{f};
    QList<Proc> procs{sized(Fixtures::proc(ghost, 1, command), 2 * GiB)};
    if (tick % 2 == 1) {
        Finding other = finding(QStringLiteral("orphan:5000001"), Remedy::killTrees({ghost + 1}), GiB,
                                QStringLiteral("python3 has run 2 h"), QStringLiteral("python3 · 1 proc"));
        other.severity = Finding::Severity::warn;
        findings.append(other);
        procs.append(sized(Fixtures::proc(ghost + 1, 1, QStringLiteral("/usr/bin/python3 job.py")), GiB));
    }
    Snapshot s = Fixtures::sampled(findings, procs);
    s.takenAt = Fixtures::now.addSecs(tick);
    return s;
}

// A monitor over fed samples.
class Rig : public FedMonitor {
public:
    explicit Rig(Asker* asker = nullptr)
        : asker(asker)
    {
        QObject::connect(monitor.get(), &Monitor::snapshotChanged, [this] { ++applied; });
    }

    // One more sample, applied: every view over the monitor draws it.
    bool deliver() { return feed(orphanSample(++tick)); }

    // Delivers `n` samples, then runs `then`, on the next turns of the event loop: from inside a
    // menu's or dialog's own loop when it runs one.
    void whileUp(int n, std::function<void()> then)
    {
        QTimer::singleShot(0, [this, n, then = std::move(then)] {
            for (int i = 0; i < n; ++i)
                delivered += deliver() ? 1 : 0;
            then();
        });
    }

    Asker* asker;
    Nav nav;
    int tick = 0;
    int applied = 0;
    int delivered = 0;
};

// Right-clicks `target` as the window system does.
void rightClick(QWidget* target)
{
    const QPoint at = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
}

QMenu* openMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QAction* item(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->isVisible() && a->text() == text)
            return a;
    return nullptr;
}

} // namespace

class TestWindowThread : public QObject {
    Q_OBJECT

    Children::Started started;

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void init()
    {
        UserDefaults::remove(QLatin1String(DiagnosisView::modeKey));
        UserDefaults::remove(QStringLiteral("keepRunning"));
    }
    void cleanup()
    {
        started.endAll();
        // Whatever a failed case left open goes before the next one.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    // ---- menus: samples rebuild the rows while a row's context menu is up

    void panelRowMenu()
    {
        ScriptedAsker asker;
        Rig rig(&asker);
        QVERIFY(rig.deliver());
        MenuBarPanel::Services services;
        services.monitor = rig.monitor.get();
        services.asker = &asker;
        auto panel = std::make_unique<MenuBarPanel>(services);
        panel->show();
        QPointer<QWidget> row = panel->findChild<QWidget*>(QStringLiteral("row:") + orphanID);
        QVERIFY(row);

        bool chosen = false;
        rig.whileUp(3, [&] {
            QMenu* menu = openMenu();
            if (!menu)
                return;
            if (QAction* keep = item(menu, QStringLiteral("Keep This One Running"))) {
                keep->trigger();
                chosen = true;
            }
            menu->close();
        });
        rightClick(row);
        QTRY_COMPARE(rig.delivered, 3);
        QVERIFY(chosen);
        // The row that opened the menu was rebuilt under it; the item acted all the same.
        QVERIFY(!row);
        QTRY_VERIFY(KeepList::commands().contains(command));
        QVERIFY(panel->findChild<QWidget*>(QStringLiteral("row:") + orphanID));
    }

    void diagnosisMenu_data()
    {
        QTest::addColumn<bool>("map");
        QTest::newRow("a row of the cards") << false;
        QTest::newRow("a card of the map") << true;
    }
    void diagnosisMenu()
    {
        QFETCH(bool, map);
        ScriptedAsker asker({false});
        Rig rig(&asker);
        QVERIFY(rig.deliver());
        DiagnosisView page(rig.monitor.get(), &rig.nav, &asker);
        if (map) {
            page.setMode(DiagnosisView::Mode::map);
            page.setSelected(orphanID);
        }
        page.resize(1100, 700);
        page.show();
        const auto shown = [&]() -> FindingView* {
            if (map)
                return page.map()->sidePanel()->findChild<FindingCard*>(QStringLiteral("card.") + orphanID);
            return page.findChild<FindingRow*>(QStringLiteral("row.") + orphanID);
        };
        QPointer<FindingView> view = shown();
        QVERIFY(view);
        const QString label = view->button()->text();
        QVERIFY(!label.isEmpty());

        rig.whileUp(3, [&] {
            if (QMenu* menu = openMenu()) {
                if (QAction* end = item(menu, label))
                    end->trigger();
                menu->close();
            }
        });
        rightClick(view);
        QTRY_COMPARE(rig.delivered, 3);
        // The view that opened the menu was rebuilt under it; its item asked about the finding
        // it was opened on, as the page draws it now.
        QTRY_VERIFY(!view);
        QTRY_COMPARE(asker.asked.size(), 1);
        QVERIFY(asker.asked.first().title.startsWith(QStringLiteral("End ")));
        QVERIFY(shown());
    }

    // ---- the confirmation dialog: samples rebuild the rows while it is up

    void confirmationUnderSamples_data()
    {
        QTest::addColumn<QString>("view");
        QTest::newRow("panel row") << "panel";
        QTest::newRow("diagnosis row") << "row";
        QTest::newRow("map card") << "card";
    }
    void confirmationUnderSamples()
    {
        QFETCH(QString, view);
        QList<QJsonObject> confirms;
        Confirm confirm([&](const QString& kind, const QJsonObject& fields) {
            if (kind == QLatin1String("confirm"))
                confirms.append(fields);
        });
        Rig rig(&confirm);
        QVERIFY(rig.deliver());

        std::unique_ptr<QWidget> host;
        QPointer<QPushButton> button;
        if (view == QLatin1String("panel")) {
            MenuBarPanel::Services services;
            services.monitor = rig.monitor.get();
            services.asker = &confirm;
            host = std::make_unique<MenuBarPanel>(services);
            host->show();
            QWidget* row = host->findChild<QWidget*>(QStringLiteral("row:") + orphanID);
            QVERIFY(row);
            button = row->findChild<QPushButton*>(QStringLiteral("remedy"));
        } else {
            auto* page = new DiagnosisView(rig.monitor.get(), &rig.nav, &confirm);
            host.reset(page);
            if (view == QLatin1String("card")) {
                page->setMode(DiagnosisView::Mode::map);
                page->setSelected(orphanID);
            }
            page->resize(1100, 700);
            page->show();
            FindingView* shown = view == QLatin1String("card")
                ? static_cast<FindingView*>(page->map()->sidePanel()->findChild<FindingCard*>(QStringLiteral("card.") + orphanID))
                : page->findChild<FindingRow*>(QStringLiteral("row.") + orphanID);
            QVERIFY(shown);
            button = shown->button();
        }
        QVERIFY(button && button->isEnabled());

        bool cancelled = false;
        rig.whileUp(3, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            QTest::keyClick(dialog, Qt::Key_Escape);
            cancelled = true;
        });
        button->click();
        QTRY_COMPARE(rig.delivered, 3);
        QTRY_VERIFY(cancelled);
        QTRY_COMPARE(confirms.size(), 1);
        QCOMPARE(confirms.first().value(QStringLiteral("confirmed")).toBool(), false);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // The view that asked lives on and draws the next sample.
        QVERIFY(rig.deliver());
    }

    // ---- End never holds the window's thread

    // The longest the window's thread goes without turning its event loop, while End ends a
    // process that ignores SIGTERM (its grace runs out, then SIGKILL).
    void endOfAStubbornProcessNeverStallsTheWindow()
    {
        const std::optional<Proc> stubborn = started.add(Children::startSleeper(true));
        QVERIFY(stubborn);
        QVERIFY(Children::ignoresTerm(stubborn->id));
        ScriptedSampler script;
        Monitor::Services s;
        s.sample = script.service();
        s.log = [](const QString&, const QJsonObject&) {};
        Monitor monitor(s);
        ScriptedAsker asker({true});
        Nav nav;
        ProcessesView view(&monitor, &nav, &asker);
        view.resize(900, 600);
        view.show();
        const Snapshot snap = FindingFixtures::snapshot({*stubborn});
        script.push(snap);
        monitor.refresh();
        QTRY_VERIFY(monitor.snapshot() == snap && !view.building());
        view.setScope(ProcessesView::Scope::all);
        view.setSelection(QStringLiteral("pid:") + QString::number(stubborn->id));
        QVERIFY(view.remedyBar()->button(RemedyButton::Kind::end)->isEnabled());

        // A tick every 5 ms. The longest gap between two, less the time the thread ran and the
        // time it waited for a processor, is the longest it was held waiting: End waiting on it
        // (the grace, then the wait for the killed process) would show as one, while a loaded machine only
        // slows what the thread runs.
        QElapsedTimer clock;
        qint64 last = 0;
        ThreadTime::Schedule lastSchedule;
        qint64 longest = 0;
        const auto gap = [&] {
            const qint64 now = clock.elapsed();
            const ThreadTime::Schedule schedule = ThreadTime::schedule();
            longest = std::max(longest, now - last - (schedule.running - lastSchedule.running + schedule.queued - lastSchedule.queued) / 1'000'000);
            last = now;
            lastSchedule = schedule;
        };
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, gap);
        clock.start();
        lastSchedule = ThreadTime::schedule();
        ticks.start();
        view.runRemedy(RemedyButton::Kind::end);
        gap();
        // Asked once the gate has judged the tree beside the window.
        QTRY_COMPARE(asker.asked.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!Children::isAlive(*stubborn), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(view.result() && view.result()->startsWith(QStringLiteral("1 ended")), 15000);
        ticks.stop();
        qInfo("longest the window's thread was held waiting during End: %lld ms", longest);
        // End waiting on the thread holds it for the 3 s grace at least; a loaded machine's stalls
        // that the schedule does not count (a page fault, a lock its holder waits to run with) stay
        // well under a second.
        QVERIFY2(longest <= 1000, qPrintable(QStringLiteral("the window's thread was held waiting %1 ms").arg(longest)));
    }
};

MIREV_TEST_WIDGETS_MAIN(TestWindowThread)
#include "tst_app_windowthread.moc"
