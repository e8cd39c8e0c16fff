// Tests of the first-run window: its steps, what each shows, the "firstRun" lines, and its window.
#include "App/Design/FreeButton.h"
#include "App/Design/MemoryBar.h"
#include "App/FirstRun/FirstRunView.h"
#include "App/Shell/StatusBarController.h"
#include "Core/Base/Fmt.h"
#include "Core/Monitor/Monitor.h"
#include "Fixtures.h"
#include "ScriptedAsker.h"
#include "TestSupport.h"
#include "support/ScriptedSampler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Step = FirstRunView::Step;
constexpr uint64_t mib = uint64_t(1) << 20;

// A finding to free whose root is in no sample: ending it signals nothing.
Finding nowhere(uint64_t gain)
{
    // The id stays the same for whatever gain is passed, so samples that differ in gain read as
    // the same finding with a new amount.
    Finding f;
    f.id = QStringLiteral("orphan:nowhere");
    f.title = QStringLiteral("nowhere has run 3 h");
    f.evidence = QStringLiteral("nowhere · 3 h");
    f.remedy = Remedy::killTrees({4194000});
    f.gainBytes = gain;
    return f;
}

// Holds what a FirstRunView needs and records what it calls. The views refer to the monitor, the
// asker and the rig itself, so a rig must be declared before its views and so outlive them.
struct Rig {
    ScriptedSampler script{ScriptedSampler::WhenEmpty::bare, ScriptedSampler::Pace::onePerPush};
    std::unique_ptr<Monitor> monitor;
    QList<QJsonObject> lines;
    ScriptedAsker asker;
    int doneCalls = 0;
    bool usageAvailable = false;
    QList<bool> usageSet;
    std::function<void(bool)> answerAlerts;
    int alertRequests = 0;

    Rig()
    {
        Monitor::Services services;
        services.sample = script.service();
        services.log = [](const QString&, const QJsonObject&) { };
        monitor = std::make_unique<Monitor>(services);
    }
    // Runs before the members are destroyed, while the monitor still exists.
    ~Rig() { script.open(); }

    // The monitor's snapshot is `s` once this returns.
    bool feed(const Snapshot& s)
    {
        QSignalSpy changed(monitor.get(), &Monitor::snapshotChanged);
        // The sample is queued before the refresh that is to take it. The wait then ends when the
        // monitor holds exactly this snapshot, or returns false after five seconds, so callers
        // wrap feed() in QVERIFY.
        script.push(s);
        monitor->refresh();
        return QTest::qWaitFor([&] { return monitor->snapshot() == s; }, 5000);
    }

    std::unique_ptr<FirstRunView> view(Step step, bool share = false)
    {
        FirstRunView::Services s;
        s.log = [this](const QString& kind, const QJsonObject& fields) {
            // Lines of other kinds are dropped, so steps() and lines hold the first run's own
            // trail and can be compared as a whole.
            if (kind == QLatin1String("firstRun"))
                lines.append(fields);
        };
        // Read through the rig when the view asks, so a test sets usageAvailable before building
        // the view.
        s.usageAvailable = [this] { return usageAvailable; };
        s.setUsage = [this](bool on) { usageSet.append(on); };
        // Keeps the callback instead of answering. The test plays the system and calls
        // answerAlerts when it wants the answer to arrive, which lets it look at the state in
        // between.
        s.requestAlerts = [this](QObject*, std::function<void(bool)> done) {
            ++alertRequests;
            answerAlerts = std::move(done);
        };
        auto v = std::make_unique<FirstRunView>(*monitor, asker, step, share, [this] { ++doneCalls; }, s);
        // Shown at once, since the tests expect the "shown" line and visible buttons as soon as
        // they have the view.
        v->show();
        return v;
    }

    QStringList steps() const
    {
        QStringList out;
        for (const QJsonObject& l : lines)
            out.append(l.value("step").toString());
        return out;
    }
};

Snapshot sampledWith(QList<Finding> findings)
{
    Snapshot s = Fixtures::sampled(std::move(findings));
    // Stamps the sample with the present time instead of a time fixed in the fixtures.
    s.takenAt = QDateTime::currentDateTimeUtc();
    return s;
}

} // namespace

// The tests drive the real view by its button texts and judge it by three things: the texts on
// screen, the logged lines and the calls that reach the rig.
class TestFirstRun : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and data row. The flag is stored outside the
    // objects under test, so one left over from an earlier test would be seen by theWindow().
    void init() { UserDefaults::remove(QLatin1String(StatusBarController::firstRunDoneKey)); }

    void stepsMoveForwardOnly()
    {
        Rig rig;
        const auto view = rig.view(Step::what);
        // Opening the window logs one line. Moving between steps later adds no "shown" line.
        QCOMPARE(rig.steps(), QStringList{"shown"});
        QCOMPARE(FirstRunView::allCases(), (QList<Step>{Step::what, Step::number, Step::button}));
        QVERIFY(view->texts().contains("Mirev finds what slows your computer"));
        QVERIFY(view->texts().contains("It sits in the tray and checks your memory every few seconds."));
        QVERIFY(view->button("Skip"));
        view->button("Next")->click();
        QCOMPARE(view->step(), Step::number);
        QVERIFY(view->button("Skip"));
        // Return presses the step's own button.
        QTest::keyClick(view.get(), Qt::Key_Return);
        QCOMPARE(view->step(), Step::button);
        // The last step has nothing left to skip and nowhere further to go, so Done replaces both
        // buttons.
        QVERIFY(!view->button("Skip"));
        QVERIFY(!view->button("Next"));
        QVERIFY(view->button("Done"));
        // Reaching the last step does not end the first run; pressing Done does.
        QCOMPARE(rig.doneCalls, 0);
        QCOMPARE(view->size(), QSize(440, 480));
    }

    void dotsLabels_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("label");
        // The steps count from 0 and the label from 1. The rows pass plain ints that are cast to
        // Step, so they rely on the order what, number, button.
        QTest::newRow("what") << 0 << "Step 1 of 3";
        QTest::newRow("number") << 1 << "Step 2 of 3";
        QTest::newRow("button") << 2 << "Step 3 of 3";
    }
    void dotsLabels()
    {
        QFETCH(int, step);
        QFETCH(QString, label);
        QCOMPARE(FirstRunView::dotsLabel(Step(step)), label);
    }

    void skipEndsTheFirstRun_data()
    {
        QTest::addColumn<int>("step");
        // No row for the third step, because it has no Skip button to press.
        QTest::newRow("what") << 0;
        QTest::newRow("number") << 1;
    }
    void skipEndsTheFirstRun()
    {
        QFETCH(int, step);
        Rig rig;
        const auto view = rig.view(Step(step));
        view->button("Skip")->click();
        QCOMPARE(rig.doneCalls, 1);
        QCOMPARE(rig.steps().last(), "skip");
        // The amount belongs to the "number" line; a skip must not repeat it.
        QVERIFY(!rig.lines.last().contains("reclaimableMB"));
    }

    // No sample yet: the reading line and no "number" line; the first sample shows the amount and logs once.
    void theNumberWaitsForTheFirstSample()
    {
        Rig rig;
        const auto view = rig.view(Step::number);
        // The view is built before the monitor has a sample, so neither the bar nor an amount may
        // appear, not even a zero.
        QVERIFY(view->texts().contains("Reading your computer…"));
        QVERIFY(view->findChildren<MemoryBar*>().isEmpty());
        QCOMPARE(rig.steps(), QStringList{"shown"});
        const Snapshot s = sampledWith({nowhere(1500 * mib)});
        QVERIFY(rig.feed(s));
        QTRY_COMPARE(rig.steps(), (QStringList{"shown", "number"}));
        // The log counts in MiB: 1500 * 2^20 bytes give 1500.
        QCOMPARE(rig.lines.last().value("reclaimableMB").toInteger(), 1500);
        QCOMPARE(rig.lines.last().value("findings").toInteger(), 1);
        // amount() gives the figure and the unit separately; the view joins them with an ordinary
        // space.
        const auto amount = Fmt::amount(1500 * mib);
        QVERIFY(view->texts().contains(amount[0] + ' ' + amount[1]));
        QVERIFY(view->texts().contains("you can free"));
        QVERIFY(view->texts().contains("Amber is memory you can get back. Grey is what your apps are using."));
        QCOMPARE(view->findChildren<MemoryBar*>().size(), 1);
        // Another sample in the same state logs nothing more.
        QVERIFY(rig.feed(sampledWith({nowhere(1400 * mib)})));
        QTest::qWait(20);
        QCOMPARE(rig.steps(), (QStringList{"shown", "number"}));
    }

    void nothingReclaimableIsCalm()
    {
        Rig rig;
        // Fed before the view exists, so the "number" line is already there when the view opens
        // and needs no polling.
        QVERIFY(rig.feed(sampledWith({})));
        const auto view = rig.view(Step::number);
        QCOMPARE(rig.steps(), (QStringList{"shown", "number"}));
        QCOMPARE(rig.lines.last().value("reclaimableMB").toInteger(), 0);
        const auto amount = Fmt::amount(0);
        QVERIFY(view->texts().contains(amount[0] + ' ' + amount[1]));
        QVERIFY(view->texts().contains("Nothing is slowing your computer right now."));
    }

    // The sentence says what the tray's dot says: never "nothing is slowing" under a yellow or red dot.
    void theSentenceFollowsTheTraysHealth_data()
    {
        QTest::addColumn<QList<Finding>>("findings");
        QTest::addColumn<QString>("sentence");
        // All rows pass a gain of 0. That keeps the view in its "nothing to free" state, where
        // severity alone decides the sentence.
        const auto with = [](const QString& id, Finding::Severity severity, const QString& title, uint64_t gain) {
            Finding f;
            f.id = id;
            f.severity = severity;
            f.title = title;
            f.gainBytes = gain;
            f.remedy = id == "disk" ? Remedy::scanDisk() : Remedy::advice("x");
            return f;
        };
        const QString calm = "Nothing is slowing your computer right now.";
        QTest::newRow("no finding") << QList<Finding>{} << calm;
        // An info finding does not count as trouble, so the sentence stays the same as with no
        // finding at all.
        QTest::newRow("only a tip") << QList<Finding>{with("indexing", Finding::Severity::info, "Indexing", 0)} << calm;
        QTest::newRow("a critical low disk")
            << QList<Finding>{with("disk", Finding::Severity::critical, "Only 2 GB of disk is free — it can fill up quickly", 0)}
            << "Nothing to free right now, but something is serious: Only 2 GB of disk is free — it can fill up quickly.";
        QTest::newRow("a warning")
            << QList<Finding>{with("thrash", Finding::Severity::warn, "Memory is being swapped to disk at 9 MB/s", 0)}
            << "Nothing to free right now, but something needs a look: Memory is being swapped to disk at 9 MB/s.";
        // The warning comes first in the list and the critical finding second, so picking the
        // first entry would give the wrong title.
        QTest::newRow("the most severe names it")
            << QList<Finding>{with("thrash", Finding::Severity::warn, "Swapping", 0),
                              with("disk", Finding::Severity::critical, "Disk low", 0)}
            << "Nothing to free right now, but something is serious: Disk low.";
    }
    void theSentenceFollowsTheTraysHealth()
    {
        QFETCH(QList<Finding>, findings);
        QFETCH(QString, sentence);
        Snapshot s = sampledWith({});
        s.findings = findings;
        // The sentence is checked twice, from the function itself and then on screen, so a view
        // that words it differently fails too.
        QCOMPARE(FirstRunView::numberSentence(s), sentence);
        Rig rig;
        QVERIFY(rig.feed(s));
        const auto view = rig.view(Step::number);
        QVERIFY2(view->texts().contains(sentence), qPrintable(view->texts().join(" | ")));
    }

    // Nothing freeable: the button does nothing. A cancelled Free leaves the sentence. A Free that
    // answers shows its line and logs it.
    void theOneButton()
    {
        // The sentence stands under the button until a Free gives a result, and the result then
        // takes its place.
        const QString sentence = QStringLiteral("Free ends only what is safe to end, and asks you first.");
        {
            Rig rig;
            QVERIFY(rig.feed(sampledWith({})));
            const auto view = rig.view(Step::button);
            QVERIFY(view->texts().contains(sentence));
            QAbstractButton* free = view->button("Nothing to free");
            QVERIFY(free);
            QVERIFY(!free->isEnabled());
        }
        Rig rig;
        // One answer per question: the first Free is cancelled and the second one goes ahead.
        rig.asker.answers = {false, true};
        QVERIFY(rig.feed(sampledWith({nowhere(300 * mib)})));
        const auto view = rig.view(Step::button);
        QAbstractButton* free = nullptr;
        // Found by prefix because the rest of the text is the amount. "Nothing to free" does not
        // begin with "Free ", so the disabled state cannot match.
        for (QAbstractButton* b : view->findChildren<QAbstractButton*>())
            if (b->text().startsWith("Free "))
                free = b;
        QVERIFY(free);
        free->click();
        QCOMPARE(rig.asker.asked.size(), 1);
        // Gives a cancelled Free time to show or log something by mistake before the checks that
        // nothing changed.
        QTest::qWait(50);
        QVERIFY(view->texts().contains(sentence));
        QVERIFY(!rig.steps().contains("free"));
        QVERIFY(!view->result());

        // Looked up again, so the test does not rely on the same button object surviving the
        // cancelled Free.
        for (QAbstractButton* b : view->findChildren<QAbstractButton*>())
            if (b->text().startsWith("Free "))
                free = b;
        free->click();
        // The result arrives later through the event loop, so it is polled. The finding's root is
        // in no sample, yet the run must still end with a line to show.
        QTRY_VERIFY_WITH_TIMEOUT(view->result().has_value(), 10000);
        QCOMPARE(rig.steps().last(), "free");
        QCOMPARE(rig.lines.last().value("result").toString(), *view->result());
        QVERIFY(view->texts().contains(*view->result()));
        QVERIFY(!view->texts().contains(sentence));
    }

    // A new sample changes the figures in place: the buttons a person may be pressing stay.
    void aNewSampleKeepsTheButtons()
    {
        Rig rig;
        QVERIFY(rig.feed(sampledWith({nowhere(300 * mib)})));
        const auto view = rig.view(Step::button);
        // A QPointer turns null when its widget is deleted. Had the view rebuilt its buttons, the
        // comparison below would set a live button against null and fail.
        const QPointer<QAbstractButton> done = view->button("Done");
        QVERIFY(done);
        QVERIFY(rig.feed(sampledWith({nowhere(500 * mib)})));
        // Waits until the new amount is on screen. Comparing sooner could pass before the sample
        // had reached the view.
        QTRY_VERIFY(view->button(FreeButton::title(500 * mib, std::nullopt)));
        QCOMPARE(view->button("Done"), done.data());

        view->setStep(Step::number);
        const QPointer<QAbstractButton> next = view->button("Next");
        QVERIFY(rig.feed(sampledWith({nowhere(500 * mib)})));
        // The same gain is fed again, so there is no changed text to wait for; a short wait stands
        // in for it.
        QTest::qWait(20);
        QCOMPARE(view->button("Next"), next.data());
    }

    void alerts()
    {
        Rig rig;
        const auto view = rig.view(Step::button);
        QVERIFY(view->texts().contains("Tell you when something slows your computer?"));
        view->button("Allow alerts")->click();
        // Answered at once; the line comes with the answer.
        QVERIFY(view->asked());
        QVERIFY(view->texts().contains("Done. Change it any time in Settings."));
        QVERIFY(!view->button("Allow alerts"));
        QCOMPARE(rig.alertRequests, 1);
        QVERIFY(!rig.steps().contains("notifications"));
        rig.answerAlerts(true);
        QCOMPARE(rig.steps().last(), "notifications");
        QCOMPARE(rig.lines.last().value("allowed"), QJsonValue(true));

        Rig other;
        const auto second = other.view(Step::button);
        second->button("Not now")->click();
        // Declining needs no request to the system, so the line with allowed = false is logged at
        // once.
        QVERIFY(second->asked());
        QCOMPARE(other.alertRequests, 0);
        QCOMPARE(other.lines.last(), (QJsonObject{{"step", "notifications"}, {"allowed", false}}));
    }

    void usageChoice()
    {
        Rig rig;
        auto view = rig.view(Step::button, true);
        // share is true here, yet there is no box: availability decides whether the choice is
        // offered, and share only how the box starts.
        QVERIFY(view->findChildren<QCheckBox*>().isEmpty());
        rig.usageAvailable = true;
        view = rig.view(Step::button, true);
        const QList<QCheckBox*> boxes = view->findChildren<QCheckBox*>();
        QCOMPARE(boxes.size(), 1);
        const QString title = "Share anonymous usage counts (no names, no paths). You can read each report in Settings.";
        QCOMPARE(boxes[0]->accessibleName(), title);
        QVERIFY(view->texts().contains(title));
        QVERIFY(boxes[0]->isChecked());
        // The box starts checked, so one click turns it off. The new value must reach the setter,
        // the view and the log alike.
        boxes[0]->click();
        QCOMPARE(rig.usageSet, QList<bool>{false});
        QVERIFY(!view->share());
        QCOMPARE(rig.lines.last(), (QJsonObject{{"step", "usage"}, {"on", false}}));
    }

    void doneEndsTheFirstRun()
    {
        Rig rig;
        const auto view = rig.view(Step::button);
        view->button("Done")->click();
        // Done runs the callback once and logs one line, as Skip does on the earlier steps.
        QCOMPARE(rig.doneCalls, 1);
        QCOMPARE(rig.steps(), (QStringList{"shown", "done"}));
    }

    // The window: its title and size, one at a time, and every way of ending it stores "firstRunDone".
    void theWindow()
    {
        Monitor::Services services;
        // The sampler and the asker are declared before the controller, which holds on to them, so
        // both outlive it.
        ScriptedSampler script;
        services.sample = script.service();
        services.log = [](const QString&, const QJsonObject&) { };
        ScriptedAsker asker;
        StatusBarController::Environment env;
        env.monitor = services;
        env.asker = &asker;
        env.log = [](const QString&, const QJsonObject&) { };
        StatusBarController bar(env);
        const QString key = QLatin1String(StatusBarController::firstRunDoneKey);

        bar.showFirstRun(Step::what);
        QPointer<FirstRunView> first = bar.firstRunWindow();
        QVERIFY(first);
        QCOMPARE(first->windowTitle(), "Welcome to Mirev");
        QCOMPARE(first->size(), QSize(440, 480));
        QVERIFY(first->isVisible());
        // Showing the window stores nothing; the flag is written when the window ends.
        QVERIFY(!UserDefaults::boolean(key));

        // A second call replaces the window; closing the first counts as ending.
        bar.showFirstRun(Step::number);
        // The replaced window is deleted through the event loop, so its pointer is polled.
        QTRY_VERIFY(!first);
        QCOMPARE(bar.firstRunWindow()->step(), Step::number);
        QCOMPARE(UserDefaults::boolean(key), std::optional<bool>(true));

        // The flag is cleared before the next way of ending, so that each one has to set it by
        // itself.
        UserDefaults::remove(key);
        bar.firstRunWindow()->close();
        QCOMPARE(UserDefaults::boolean(key), std::optional<bool>(true));
        QTRY_VERIFY(!bar.firstRunWindow());

        UserDefaults::remove(key);
        bar.showFirstRun(Step::what);
        bar.firstRunWindow()->button("Skip")->click();
        QCOMPARE(UserDefaults::boolean(key), std::optional<bool>(true));
        // Checked without waiting: after Skip the controller must already have let go of the
        // window.
        QVERIFY(!bar.firstRunWindow());
        script.open();
    }
};

// As in the other test, the moc include has to follow the class it was generated from.
MIREV_TEST_WIDGETS_MAIN(TestFirstRun)
#include "tst_app_firstrun.moc"
