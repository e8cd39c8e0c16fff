// Tests of the user's actions: Free, a finding's remedy, ending one tree and quitting one app.
#include "App/Panel/Actions.h"

#include "App/Design/CardFace.h"
#include "App/Design/Plain.h"
#include "App/Panel/PanelFigures.h"

#include "Children.h"
#include "Core/Base/Fmt.h"
#include "Core/Gate/KeepList.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Classifier.h"
#include "FedSamples.h"
#include "Fixtures.h"
#include "ScriptedAsker.h"
#include "TestSupport.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QtTest>

#include <memory>

using namespace Children;

namespace {

constexpr uint64_t mib = uint64_t(1) << 20;

Finding finding(const QString& id, uint64_t gain, Remedy remedy)
{
    Finding f;
    f.id = id;
    f.title = id + QStringLiteral(" title");
    f.evidence = QStringLiteral("e");
    f.remedy = std::move(remedy);
    f.gainBytes = gain;
    f.severity = Finding::Severity::warn;
    return f;
}

Finding trees(const QString& id, QList<int32_t> roots, uint64_t gain = 100 * mib)
{
    return finding(id, gain, Remedy::killTrees(std::move(roots)));
}

using Fixtures::sampled;

struct Logged {
    QString kind;
    QJsonObject fields;
};

// A monitor over fed samples and one log kept in memory, shared with the asker. The sample fed is
// handed out once; the samples the monitor takes after a remedy read the live processes again (the
// fed ones that are not live kept), as the real sampler would.
class Rig {
public:
    explicit Rig(QList<bool> answers = {true})
        : asker(answers, false, [this](const QString& kind, const QJsonObject& fields) { lines.append({kind, fields}); })
    {
        Monitor::Services s;
        s.sample = samples.sampler();
        s.log = [this](const QString& kind, const QJsonObject& fields) { lines.append({kind, fields}); };
        s.quitApp = [this](const QString& name, double, QObject* context, std::function<void(bool)> done) {
            quitAsked.append(name);
            QTimer::singleShot(10, context, [done, quits = appQuits] { done(quits); });
        };
        monitor = std::make_unique<Monitor>(s);
        samples.watch(monitor.get());
    }
    ~Rig() { monitor.reset(); }

    // One sample of s, applied and current.
    bool feed(const Snapshot& s) { return samples.feed(s); }
    QList<QJsonObject> of(const QString& kind) const
    {
        QList<QJsonObject> list;
        for (const Logged& l : lines)
            if (l.kind == kind)
                list.append(l.fields);
        return list;
    }
    // The kinds the actions write or cause, in order (the monitor's own sampling lines left out).
    QStringList kinds() const
    {
        static const QSet<QString> actions{"confirm", "fixAll", "remedy", "kill"};
        QStringList list;
        for (const Logged& l : lines)
            if (actions.contains(l.kind))
                list.append(l.kind);
        return list;
    }
    // Runs Free and waits for its answer.
    std::optional<Actions::FreeResult> free(QObject* context = nullptr, std::function<void()> confirmed = {})
    {
        std::optional<Actions::FreeResult> result;
        Actions::freeAll(*monitor, asker, context, std::move(confirmed),
                         [&](const Actions::FreeResult& r) { result = r; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 20000);
        return result;
    }
    std::optional<Actions::Line> run(const Finding& f)
    {
        std::optional<Actions::Line> result;
        Actions::run(f, *monitor, asker, nullptr, [&](const Actions::Line& l) { result = l; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 20000);
        return result;
    }

    // Runs End and waits for its answer.
    std::optional<Actions::Line> end(int32_t pid, const QString& label)
    {
        std::optional<Actions::Line> result;
        Actions::end(pid, label, *monitor, asker, nullptr, [&](const Actions::Line& l) { result = l; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 20000);
        return result;
    }

    QList<Logged> lines;
    ScriptedAsker asker;
    FedSamples samples;
    std::unique_ptr<Monitor> monitor;
    bool appQuits = true;
    QStringList quitAsked;
};

Proc otherUsers(int32_t id, int32_t ppid = 1)
{
    Proc p = Fixtures::proc(id, ppid, QStringLiteral("/usr/bin/other"));
    p.uid = Fixtures::other();
    return p;
}

} // namespace

class TestActions : public QObject {
    Q_OBJECT

    Started started;

private slots:
    void init() { UserDefaults::remove("lastFix"); }
    void cleanup() { started.endAll(); }

    // ---- result line and tally

    void resultLine_data()
    {
        QTest::addColumn<int>("ended");
        QTest::addColumn<QList<int32_t>>("survivors");
        QTest::addColumn<int>("refused");
        QTest::addColumn<QString>("line");
        const QString mb = Fmt::mb(1234 * mib);
        QTest::newRow("three ended") << 3 << QList<int32_t>{} << 0 << QStringLiteral("3 ended · 0 survivors · ") + mb;
        QTest::newRow("one survivor, one refusal")
            << 2 << QList<int32_t>{300} << 1 << QStringLiteral("2 ended · 1 survivor: %G (pid 300) did not exit after KILL · 1 left running");
        QTest::newRow("survivors gone from the snapshot")
            << 0 << QList<int32_t>{300, 999} << 0 << QStringLiteral("0 ended · 2 survivors: %G (pid 300), pid 999 did not exit after KILL");
        QTest::newRow("all refused") << 0 << QList<int32_t>{} << 2 << QStringLiteral("0 ended · 0 survivors · ") + Fmt::mb(1234 * mib) + " · 2 left running";
    }
    void resultLine()
    {
        QFETCH(int, ended);
        QFETCH(QList<int32_t>, survivors);
        QFETCH(int, refused);
        QFETCH(QString, line);
        const Snapshot snap = sampled({}, {Fixtures::proc(300, 1, QStringLiteral("/usr/bin/node server.js"))});
        line.replace("%G", Classifier::group(snap.processes.first()));
        QStringList reasons;
        for (int i = 0; i < refused; ++i)
            reasons.append(QStringLiteral("reason %1").arg(i));
        QCOMPARE(Actions::resultLine(ended, survivors, snap, 1234 * mib, reasons), line);
    }

    // The count is of programs, as the question counts them: every process of the findings' trees
    // that ended, not the findings nor their roots.
    void tallyCountsOnlyWhatEnded()
    {
        const Finding a = trees("orphan:a", {1}, 100 * mib), b = trees("orphan:b", {2, 3}, 200 * mib),
                      c = trees("orphan:c", {4}, 400 * mib);
        const QList<Proc> named{Fixtures::proc(1, 0, "/usr/bin/node a.js"), Fixtures::proc(7, 1, "/usr/bin/node w.js"),
                                Fixtures::proc(8, 1, "/usr/bin/node w.js"), Fixtures::proc(9, 7, "/usr/bin/node w.js"),
                                Fixtures::proc(2, 0, "/usr/bin/ruby b.rb"), Fixtures::proc(3, 0, "/usr/bin/ruby c.rb"),
                                Fixtures::proc(30, 3, "/usr/bin/ruby d.rb"), Fixtures::proc(4, 0, "/usr/bin/perl e.pl")};
        using K = EndResult;
        // Refusals only: nothing ended, nothing to count as freed.
        Actions::Tally t = Actions::tally({{a, K::refused("r1")}, {b, K::needsConfirmation("r2")}}, named);
        QCOMPARE(t.ended, 0);
        QCOMPARE(t.refused, (QStringList{"r1", "r2"}));
        QCOMPARE(t.endedBytes, uint64_t(0));
        QVERIFY(!t.anyEnded);
        // A root whose three children survived ended alone; the other finding's two trees, three processes, whole.
        t = Actions::tally({{a, K::ended({7, 8, 9})}, {b, K::ended({})}, {c, K::refused("r")}}, named);
        QCOMPARE(t.ended, 4);
        QCOMPARE(t.survivors, (QList<int32_t>{7, 8, 9}));
        QCOMPARE(t.endedBytes, 300 * mib);
        QVERIFY(t.anyEnded);
        // Two findings whose trees hold 52 processes: 52 ended, what "End 52 programs?" asked.
        QList<Proc> pool{Fixtures::proc(100, 0, "/home/u/pool/server")};
        for (int32_t i = 1; i <= 50; ++i)
            pool.append(Fixtures::proc(100 + i, 100, "/home/u/pool/server --worker"));
        pool.append(Fixtures::proc(200, 0, "/home/u/bin/watch"));
        const Finding holder = trees("holder:server", {100}, 400 * mib), orphan = trees("orphan:200", {200}, mib);
        t = Actions::tally({{holder, K::ended({})}, {orphan, K::ended({})}}, pool);
        QCOMPARE(t.ended, 52);
        QCOMPARE(Actions::freeConfirmation(sampled({holder, orphan}, pool)).title, QStringLiteral("End 52 programs?"));
    }

    // A root that was no longer the sampled process was not ended here: it counts neither as ended nor
    // as freed, and the line names it; so does a process below a root that had ended.
    void rootsAlreadyGoneAreNotCountedAsEnded()
    {
        const Finding a = trees("orphan:a", {1}, 100 * mib), b = trees("orphan:b", {2, 3}, 200 * mib);
        const QList<Proc> named{Fixtures::proc(1, 0, "/usr/bin/node a.js"), Fixtures::proc(17, 1, "/usr/bin/node w.js"),
                                Fixtures::proc(2, 0, "/usr/bin/ruby b.rb"), Fixtures::proc(3, 0, "/usr/bin/ruby c.rb")};
        using K = EndResult;
        Actions::Tally t = Actions::tally({{a, K::ended({}, {1})}}, named);
        QCOMPARE(t.ended, 0);
        QCOMPARE(t.gone, QList<int32_t>{1});
        QCOMPARE(t.endedBytes, uint64_t(0));
        QVERIFY(!t.anyEnded);
        t = Actions::tally({{a, K::ended({}, {1})}, {b, K::ended({}, {3})}}, named);
        QCOMPARE(t.ended, 1);
        QCOMPARE(t.gone, (QList<int32_t>{1, 3}));
        QCOMPARE(t.endedBytes, 200 * mib);
        QVERIFY(t.anyEnded);
        // A child of a root that had ended before its turn: the root still ended.
        t = Actions::tally({{a, K::ended({}, {17})}}, named);
        QCOMPARE(t.ended, 1);
        QCOMPARE(t.gone, QList<int32_t>{17});
        QVERIFY(t.anyEnded);

        const Snapshot snap = sampled({}, {Fixtures::proc(1, 0, QStringLiteral("/usr/bin/node a.js"))});
        const QString node = Classifier::group(snap.processes.first());
        QCOMPARE(Actions::resultLine(0, {}, snap, 0, {}, {1}),
                 QStringLiteral("0 ended · 0 survivors · ") + Fmt::mb(0) + " · " + node + " (pid 1) had already ended");
        QCOMPARE(Actions::resultLine(1, {}, snap, 5 * mib, {"r"}, {1, 3}),
                 QStringLiteral("1 ended · 0 survivors · ") + Fmt::mb(5 * mib) + " · " + node
                     + " (pid 1), pid 3 had already ended · 1 left running");
    }

    // The finding's root pid now names a newer process: nothing is signalled, the line and the log say
    // it had already ended, and no last fix is recorded.
    void aRemedyWhoseRootIsGoneReportsIt()
    {
        Rig rig;
        const Proc p = mustStartSleeper();
        QList<Proc> procs = sample();
        for (Proc& q : procs)
            if (q.id == p.id)
                q.started = q.started.addSecs(-5);   // the sampled process, since replaced under its pid
        QVERIFY(rig.feed(sampled({}, procs)));
        const auto r = rig.run(trees("orphan:sleep", {p.id}, 5 * mib));
        QCOMPARE(r->value(), QStringLiteral("0 ended · 0 survivors · ") + Fmt::mb(0) + " · sleep (pid "
                                 + QString::number(p.id) + ") had already ended");
        QVERIFY(!rig.monitor->lastFix());
        const QList<QJsonObject> remedy = rig.of("remedy");
        QCOMPARE(remedy.size(), 1);
        QCOMPARE(remedy[0]["gone"].toArray(), QJsonArray{p.id});
        QCOMPARE(remedy[0]["survivors"].toArray(), QJsonArray{});
        QThread::msleep(100);
        QVERIFY(isAlive(p));
    }

    void fixedLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("fixed");
        QTest::newRow("ended") << "3 ended · 0 survivors · 12 MB" << true;
        QTest::newRow("quit") << "Firefox quit · about 12 MB" << true;
        QTest::newRow("left running") << "Left running: busy." << false;
        QTest::newRow("survivor") << "1 ended · 1 survivor: x (pid 3) did not exit after KILL" << false;
        QTest::newRow("quit timed out") << "Firefox did not quit. Check it for a prompt." << false;
        QTest::newRow("all refused") << "0 ended · 0 survivors · 12 MB · 2 left running" << false;
        QTest::newRow("already ended") << "0 ended · 0 survivors · 0 MB · sleep (pid 7) had already ended" << false;
    }
    void fixedLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, fixed);
        QCOMPARE(Actions::fixed(line), fixed);
    }

    // ---- Free's question

    void freeConfirmationListsWhatEndsAndWhatStays()
    {
        Finding caution = trees("orphan:busy", {20});
        caution.caution = QStringLiteral("node is actively working (40% CPU)");
        Finding never = trees("orphan:db", {30});
        never.neverReason = QStringLiteral("postgres is a database");
        const Finding disk = finding("disk", 0, Remedy::scanDisk());
        const Finding quit = finding("holder:Firefox", 900 * mib, Remedy::quitApp("Firefox"));
        const Finding tip = finding("thrash", 0, Remedy::advice("close tabs"));
        const Finding one = trees("orphan:a", {10}, 100 * mib), two = trees("orphan:b", {11}, 50 * mib);
        const Snapshot snap = sampled({one, caution, never, disk, quit, two, tip});

        const Confirmation c = Actions::freeConfirmation(snap);
        QCOMPARE(c.title, QStringLiteral("End 3 programs?"));   // the never finding is freeable
        QCOMPARE(c.verb, QStringLiteral("End 3 programs"));
        QCOMPARE(c.message, QStringLiteral("Frees ") + Fmt::mb(snap.freeableBytes()) + ". Only what passes the safety check ends.");
        QCOMPARE(c.ends.size(), 3);
        for (const EvidenceLine& l : c.ends)
            QCOMPARE(l.tone, Tone::safe);
        QCOMPARE(c.ends[0].amount, Fmt::mb(100 * mib));
        QCOMPARE(c.leftAlone.size(), 4);
        QCOMPARE(c.leftAlone[0].tone, Tone::caution);
        QCOMPARE(c.leftAlone[0].line, QStringLiteral("Busy — it has its own button and asks first."));
        QCOMPARE(c.leftAlone[1].tone, Tone::advice);
        QCOMPARE(c.leftAlone[1].line, QStringLiteral("Nothing to end — a tip only."));
        QCOMPARE(c.leftAlone[2].tone, Tone::safe);
        QCOMPARE(c.leftAlone[2].line, QStringLiteral("Quit it yourself when you are ready."));
        QCOMPARE(c.leftAlone[3].tone, Tone::advice);
        for (const EvidenceLine& l : c.leftAlone)
            QVERIFY(l.amount.isEmpty());

        const Confirmation single = Actions::freeConfirmation(sampled({one}));
        QCOMPARE(single.title, QStringLiteral("End 1 program?"));
        QCOMPARE(single.verb, QStringLiteral("End 1 program"));
    }

    // The title and the button count every process that ends, each once; each finding left alone
    // says its own reason.
    void freeConfirmationCountsEveryProcessAndNamesEachReason()
    {
        // 10 → 11 → 12 and 13 under 10; 20 alone; 12 is also a root of its own.
        const QList<Proc> procs{Fixtures::proc(10, 1, "/home/a/bin/shell"), Fixtures::proc(11, 10, "node a.js"),
                                Fixtures::proc(12, 11, "node b.js"), Fixtures::proc(13, 10, "node c.js"),
                                Fixtures::proc(20, 1, "/home/a/bin/worker"), Fixtures::proc(40, 1, "dbus-daemon --session")};
        const Finding shell = trees("orphan:10", {10}, 10 * mib), worker = trees("orphan:20", {20}, 10 * mib);
        const Finding inner = trees("leftovers", {12, 99}, 10 * mib);
        Finding db = finding("db:30", 0, Remedy::advice("Stop it with its own tool"));
        db.neverReason = QStringLiteral("a database server: force-killing one means crash recovery");
        Finding bus = finding("orphan:40", 0, Remedy::advice("Stop it from where it was started."));
        bus.neverReason = QStringLiteral("your desktop's session bus (dbus-daemon, pid 40)");
        Finding kept = finding("orphan:50", 0, Remedy::advice("Remove it"));
        kept.neverReason = Diagnoser::keptReason();
        const Snapshot snap = sampled({shell, worker, inner, db, bus, kept}, procs);

        const Confirmation c = Actions::freeConfirmation(snap);
        // 10, 11, 12, 13, 20 and the root 99 that has gone: six processes.
        QCOMPARE(c.title, QStringLiteral("End 6 programs?"));
        QCOMPARE(c.verb, QStringLiteral("End 6 programs"));
        QCOMPARE(PanelFigures::endingText(snap), QStringLiteral("Ending 6 processes\u2026"));
        QCOMPARE(c.leftAlone.size(), 3);
        QCOMPARE(c.leftAlone[0].line,
                 QStringLiteral("A database server: force-killing one means crash recovery \u2014 never ended from a button."));
        QCOMPARE(c.leftAlone[1].line,
                 QStringLiteral("Your desktop's session bus (dbus-daemon, pid 40) \u2014 never ended from a button."));
        QCOMPARE(c.leftAlone[2].line, QStringLiteral("On your Keep list \u2014 never ended from a button."));
        for (const EvidenceLine& l : c.leftAlone)
            QCOMPARE(l.tone, Tone::never);
    }

    // ---- Free

    void nothingFreeableAsksNothingAndLogsNothing()
    {
        Rig rig;
        QVERIFY(rig.feed(sampled({finding("thrash", 0, Remedy::advice("x"))})));
        bool confirmed = false;
        const auto r = rig.free(nullptr, [&] { confirmed = true; });
        QVERIFY(r);
        QCOMPARE(*r, Actions::FreeResult{});
        QVERIFY(rig.asker.asked.isEmpty());
        QVERIFY(!confirmed);
        QVERIFY(!rig.kinds().contains("fixAll"));
        QVERIFY(!rig.monitor->lastFix());
    }

    void aCancelledFreeLogsItAndEndsNothing()
    {
        Rig rig({false});
        QVERIFY(rig.feed(sampled({trees("orphan:a", {70001}), trees("orphan:b", {70002})}, {otherUsers(70001), otherUsers(70002)})));
        bool confirmed = false;
        const auto r = rig.free(nullptr, [&] { confirmed = true; });
        QCOMPARE(*r, Actions::FreeResult{});
        QVERIFY(!confirmed);
        QCOMPARE(rig.kinds(), (QStringList{"confirm", "fixAll"}));
        QCOMPARE(rig.of("fixAll")[0], (QJsonObject{{"findings", QJsonArray{"orphan:a", "orphan:b"}}, {"cancelled", true}}));
        QVERIFY(!rig.monitor->lastFix());
    }

    void aFreeWhereAllWereRefusedIsNoFix()
    {
        Rig rig;
        QVERIFY(rig.feed(sampled({trees("orphan:a", {70001}, 700 * mib), trees("orphan:b", {70002}, 500 * mib)},
                                 {otherUsers(70001), otherUsers(70002)})));
        int confirmed = 0;
        const auto r = rig.free(nullptr, [&] { ++confirmed; QVERIFY(rig.of("remedy").isEmpty()); });
        QCOMPARE(confirmed, 1);
        QCOMPARE(r->line, QStringLiteral("0 ended · 0 survivors · ") + Fmt::mb(0) + " · 2 left running");
        QCOMPARE(r->outcomes.size(), 2);
        QCOMPARE(r->outcomes[0].result.kind, EndResult::Kind::refused);
        QCOMPARE(r->outcomes[1].finding.id, QStringLiteral("orphan:b"));
        QVERIFY(!rig.monitor->lastFix());
        const QJsonObject fixAll = rig.of("fixAll").first();
        QCOMPARE(fixAll.keys(), (QStringList{"ended", "findings", "refused", "survivors"}));
        QCOMPARE(fixAll.value("ended").toInteger(), 0);
        QCOMPARE(fixAll.value("refused").toArray().size(), 2);
        QCOMPARE(fixAll.value("survivors").toArray(), QJsonArray());
    }

    void aFreeEndsTreesRecordsTheFixAndOutlivesItsView()
    {
        Rig rig;
        const Proc a = mustStartSleeper();
        const Proc b = mustStartSleeper();
        const QList<Proc> procs = sample();
        const Finding fa = trees("orphan:a", {a.id}, 300 * mib), fb = trees("orphan:b", {b.id}, 200 * mib),
                      refused = trees("orphan:x", {70001}, 900 * mib);
        QVERIFY(rig.feed(sampled({fa, refused, fb}, procs + QList<Proc>{otherUsers(70001)})));
        // The panel that started Free is gone once the question is up.
        auto* view = new QObject;
        rig.asker.whileAsking = [&](const Confirmation&) { delete view; };
        bool called = false;
        std::optional<Actions::FreeResult> never;
        Actions::freeAll(*rig.monitor, rig.asker, view, [&] { called = true; },
                         [&](const Actions::FreeResult& r) { never = r; });
        QVERIFY(QTest::qWaitFor([&] { return !rig.of("fixAll").isEmpty(); }, 20000));
        QVERIFY(!called);
        QVERIFY(!never);
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(a) && !isAlive(b), 20000);
        const QString line = QStringLiteral("2 ended · 0 survivors · ") + Fmt::mb(500 * mib) + " · 1 left running";
        QVERIFY(rig.monitor->lastFix());
        QCOMPARE(rig.monitor->lastFix()->line, line);
        QCOMPARE(UserDefaults::record("lastFix")->value("line").toString(), line);
        const QJsonObject fixAll = rig.of("fixAll").first();
        QCOMPARE(fixAll.value("findings").toArray(), (QJsonArray{"orphan:a", "orphan:x", "orphan:b"}));
        QCOMPARE(fixAll.value("survivors").toArray(), QJsonArray());
        QCOMPARE(fixAll.value("refused").toArray().size(), 1);
        QCOMPARE(rig.of("remedy").size(), 3);
    }

    // ---- remedy

    void adviceRunsNothing()
    {
        Rig rig;
        QVERIFY(rig.feed(sampled()));
        const auto r = rig.run(finding("thrash", 0, Remedy::advice("x")));
        QCOMPARE(*r, Actions::Line());
        QCOMPARE(*rig.run(finding("disk", 0, Remedy::scanDisk())), Actions::Line());
        QVERIFY(rig.asker.asked.isEmpty());
        QVERIFY(rig.kinds().isEmpty());
    }

    void aRefusedTreeIsLeftRunning()
    {
        Rig rig({true, false});
        QVERIFY(rig.feed(sampled({}, {otherUsers(70001), otherUsers(70002, 70001)})));
        const Finding f = trees("orphan:o", {70001});
        const auto r = rig.run(f);
        QVERIFY(r->has_value());
        QVERIFY(r->value().startsWith("Left running: "));
        QVERIFY(r->value().endsWith("."));
        QVERIFY(r->value().contains("is not yours"));
        QVERIFY(!rig.monitor->lastFix());
        QCOMPARE(rig.asker.asked[0].verb, QStringLiteral("End 2 programs"));
        // Cancelled: nothing done, nothing run.
        QCOMPARE(*rig.run(f), Actions::Line());
        QCOMPARE(rig.of("remedy").size(), 1);
    }

    // The questions name each finding as its card does: the card face's name or plain name, its sentence, its icon.
    void questionsNameFindingsAsTheirCards()
    {
        const QList<Proc> procs{Fixtures::proc(10, 1, "node /srv/app/server.js"), Fixtures::proc(11, 10, "node worker.js"),
                                Fixtures::proc(30, 1, "postgres: walwriter")};
        const Finding leftovers = trees("leftovers", {10}, 80 * mib);
        const Finding orphan = trees("orphan:10", {10}, 80 * mib);
        Finding db = finding("db:30", 0, Remedy::advice("Run: pg_ctl stop"));
        db.neverReason = QStringLiteral("postgres is a database");
        const Snapshot snap = sampled({leftovers, db}, procs);

        const Confirmation c = Actions::freeConfirmation(snap);
        QCOMPARE(c.ends.size(), 1);
        const CardFace face(leftovers, snap);
        QCOMPARE(c.ends[0].name, QStringLiteral("Leftovers from AI tools"));
        QCOMPARE(c.ends[0].line, Plain::sentence(leftovers, face, snap));
        QVERIFY(c.ends[0].line != leftovers.title);
        QCOMPARE(c.ends[0].icon, face.icon);
        QCOMPARE(c.leftAlone.size(), 1);
        QCOMPARE(c.leftAlone[0].name, Plain::name(db, CardFace(db, snap)));
        QCOMPARE(c.leftAlone[0].icon, CardFace(db, snap).icon);

        // A remedy of its own is named by the face's name, not the plain name.
        const Confirmation run = *Actions::runConfirmation(orphan, sampled({orphan}, procs));
        QCOMPARE(run.title, QStringLiteral("End server.js?"));
        QCOMPARE(run.ends[0].name, QStringLiteral("server.js"));
        QCOMPARE(run.ends[0].line, Plain::sentence(orphan, CardFace(orphan, sampled({orphan}, procs)), sampled({orphan}, procs)));
    }

    void theVerbCountsRootsOrTreeMembers()
    {
        const QList<Proc> procs{Fixtures::proc(10, 1, "/a"), Fixtures::proc(11, 10, "/b"), Fixtures::proc(12, 11, "/c"),
                                Fixtures::proc(20, 1, "/d"), Fixtures::proc(21, 20, "/e")};
        QCOMPARE(Actions::runConfirmation(trees("t", {10, 20}), sampled({}, procs))->verb, QStringLiteral("End 5 programs"));
        QCOMPARE(Actions::runConfirmation(trees("t", {40, 41, 42}), sampled({}, procs))->verb, QStringLiteral("End 3 programs"));
        QCOMPARE(Actions::runConfirmation(trees("t", {21}), sampled({}, procs))->verb, QStringLiteral("End 1 program"));
        Finding busy = trees("t", {10}, 12 * mib);
        busy.caution = QStringLiteral("a is actively working (40% CPU)");
        const Confirmation c = *Actions::runConfirmation(busy, sampled({}, procs));
        QCOMPARE(c.message, QStringLiteral("Frees about ") + Fmt::mb(12 * mib)
                                + ". a is actively working (40% CPU), so it may lose that work.");
        QCOMPARE(c.ends.size(), 1);
        QCOMPARE(c.ends[0].tone, Tone::caution);
        QVERIFY(c.leftAlone.isEmpty());
    }

    void aBusyFindingIsEndedWithCautionConfirmed()
    {
        Rig rig;
        const Proc p = mustStartSleeper();
        QList<Proc> procs = sample();
        for (Proc& q : procs)
            if (q.id == p.id)
                q.cpuPercent = 40;
        QVERIFY(rig.feed(sampled({}, procs)));
        Finding f = trees("orphan:busy", {p.id}, 5 * mib);
        f.caution = QStringLiteral("sleep is actively working (40% CPU)");
        const auto r = rig.run(f);
        QCOMPARE(r->value(), QStringLiteral("1 ended · 0 survivors · ") + Fmt::mb(5 * mib));
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(p), 20000);
        QCOMPARE(rig.monitor->lastFix()->line, r->value());
        QCOMPARE(rig.kinds().mid(0, 2), (QStringList{"confirm", "remedy"}));
    }

    // ---- quit

    void quitting_data()
    {
        QTest::addColumn<bool>("quits");
        QTest::newRow("quits") << true;
        QTest::newRow("times out") << false;
    }
    void quitting()
    {
        QFETCH(bool, quits);
        Rig rig;
        rig.appQuits = quits;
        QVERIFY(rig.feed(sampled()));
        std::optional<Actions::Line> r;
        Actions::quit("Firefox", 1536 * mib, *rig.monitor, rig.asker, nullptr, [&](const Actions::Line& l) { r = l; });
        QVERIFY(QTest::qWaitFor([&] { return r.has_value(); }, 10000));
        const Confirmation& c = rig.asker.asked.first();
        QCOMPARE(c.title, QStringLiteral("Quit Firefox?"));
        QCOMPARE(c.verb, QStringLiteral("Quit Firefox"));
        QCOMPARE(c.message, QStringLiteral("Mirev asks Firefox to quit and waits up to 30 s. Most browsers restore their tabs when you reopen them."));
        QCOMPARE(c.ends[0].line, QStringLiteral("Only your own Firefox, never an automation copy."));
        QCOMPARE(rig.quitAsked, QStringList{"Firefox"});
        QCOMPARE(rig.of("remedy").first().value("finding").toString(), QStringLiteral("app:Firefox"));
        if (quits) {
            QCOMPARE(r->value(), QStringLiteral("Firefox quit · about ") + Fmt::mb(1536 * mib));
            QCOMPARE(rig.monitor->lastFix()->line, r->value());
        } else {
            QCOMPARE(r->value(), QStringLiteral("Firefox did not quit. Check it for a prompt."));
            QVERIFY(!rig.monitor->lastFix());
        }
    }

    void theQuitFinding()
    {
        const Finding f = Actions::quitFinding("Firefox", 1536 * mib);
        QCOMPARE(f.id, QStringLiteral("app:Firefox"));
        QCOMPARE(f.title, QStringLiteral("Firefox holds 1.5 GB"));
        QCOMPARE(f.severity, Finding::Severity::info);
        QCOMPARE(f.remedy, Remedy::quitApp("Firefox"));
        QCOMPARE(f.gainBytes, 1536 * mib);
        QVERIFY(f.evidence.isEmpty() && !f.caution && !f.neverReason && !f.startedBy);
    }

    // ---- end

    void endListsTheLargestFirstInAStableOrder()
    {
        QList<Proc> procs{Fixtures::proc(10, 1, "/usr/bin/a"), Fixtures::proc(11, 10, "/usr/bin/b"),
                          Fixtures::proc(12, 10, "/usr/bin/c"), Fixtures::proc(13, 11, "/usr/bin/d")};
        procs[0].footprintBytes = 10 * mib;
        procs[1].footprintBytes = 30 * mib;
        procs[2].footprintBytes = 10 * mib;
        procs[3].footprintBytes = 50 * mib;
        const Confirmation c = *Actions::endConfirmation(10, "a", sampled({}, procs));
        QCOMPARE(c.title, QStringLiteral("End a?"));
        QCOMPARE(c.verb, QStringLiteral("End 4 programs"));
        QCOMPARE(c.message, QStringLiteral("Ends 4 programs together, about ") + Fmt::mb(100 * mib) + ".");
        QStringList names;
        for (const EvidenceLine& l : c.ends) {
            names.append(l.name);
            QCOMPARE(l.tone, Tone::safe);
            QVERIFY(l.line.startsWith("Running for "));
        }
        QCOMPARE(names, (QStringList{"d", "b", "a", "c"}));
        // One program is not ended "together".
        const Confirmation one = *Actions::endConfirmation(13, "d", sampled({}, procs));
        QCOMPARE(one.message, QStringLiteral("Ends 1 program, about ") + Fmt::mb(50 * mib) + ".");
        QCOMPARE(one.verb, QStringLiteral("End 1 program"));
    }

    void endOfANeverTreeAsksNothing()
    {
        Rig rig;
        QList<Proc> procs{Fixtures::proc(10, 1, "/usr/sbin/sshd"), Fixtures::proc(11, 10, "/bin/bash")};
        QVERIFY(rig.feed(sampled({}, procs)));
        const Actions::Line r = rig.end(10, "sshd").value_or(Actions::Line());
        QVERIFY(r && r->startsWith("Left running: ") && r->endsWith("."));
        QVERIFY(rig.asker.asked.isEmpty());
        QVERIFY(rig.kinds().isEmpty());
    }

    // Another user's process, on a real one: asked, refused by the monitor, never signalled.
    void anotherUsersProcessIsRefused()
    {
        MIREV_REQUIRE_ROOT("starting a process of another user takes root");
        Rig rig({true});
        const auto foreign = started.add(startSleep(asNobody()));
        QVERIFY(foreign);
        QVERIFY(rig.feed(sampled({}, sample())));
        const Actions::Line refused = rig.end(foreign->id, "sleep").value_or(Actions::Line());
        QVERIFY(refused && refused->startsWith("Left running: ") && refused->contains("is not yours"));
        QThread::msleep(50);
        QVERIFY(isAlive(*foreign));
        QCOMPARE(rig.of("kill").first().value("refused").toString() + ".", refused->mid(14));
    }

    // ---- what the user confirmed is what ends

    // The question showed a process that has since been replaced under its pid (its record starts
    // earlier than the process there now), and the monitor sampled the new one while the question
    // was up. Through every door nothing is signalled, and the line says the one asked about had
    // already ended.
    void whatWasConfirmedIsWhatEnds_data()
    {
        QTest::addColumn<QString>("door");
        QTest::newRow("End") << "end";
        QTest::newRow("a remedy") << "remedy";
        QTest::newRow("Free") << "free";
    }
    void whatWasConfirmedIsWhatEnds()
    {
        QFETCH(QString, door);
        Rig rig;
        const Proc p = mustStartSleeper();
        const QList<Proc> now = sample();
        QList<Proc> asked = now;
        for (Proc& q : asked)
            if (q.id == p.id)
                q.started = q.started.addSecs(-5);
        const Finding f = trees("orphan:sleep", {p.id}, 5 * mib);
        QVERIFY(rig.feed(sampled({f}, asked)));
        bool fed = false;
        rig.asker.whileAsking = [&](const Confirmation&) { fed = rig.feed(sampled({f}, now)); };
        Actions::Line line;
        if (door == "end")
            line = rig.end(p.id, "sleep").value_or(Actions::Line());
        else if (door == "remedy")
            line = rig.run(f).value_or(Actions::Line());
        else if (const auto r = rig.free())
            line = r->line;
        QVERIFY(fed);
        QCOMPARE(rig.asker.asked.size(), 1);
        QCOMPARE(line, QStringLiteral("0 ended · 0 survivors · ") + Fmt::mb(0) + " · sleep (pid " + QString::number(p.id)
                           + ") had already ended");
        QVERIFY(!rig.monitor->lastFix());
        QThread::msleep(200);
        QVERIFY(isAlive(p));
    }

    // A process inside the confirmed tree that was replaced since is not signalled; the rest of the
    // tree ends, and the line names the one that had already ended.
    void aReplacedChildIsNotSignalled()
    {
        Rig rig;
        const auto tree = startTree();
        QVERIFY(tree);
        const Proc root = tree->root, kept = tree->children.at(0), other = tree->children.at(1);
        QList<Proc> asked = tree->sample;
        for (Proc& q : asked)
            if (q.id == kept.id)
                q.started = q.started.addSecs(-5);
        QVERIFY(rig.feed(sampled({}, asked)));
        const Actions::Line line = rig.end(root.id, "sh").value_or(Actions::Line());
        QVERIFY(line);
        QVERIFY2(line->startsWith("2 ended · 0 survivors · "), qPrintable(*line));
        QVERIFY2(line->endsWith(" · sleep (pid " + QString::number(kept.id) + ") had already ended"), qPrintable(*line));
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(root) && !isAlive(other), 20000);
        QThread::msleep(200);
        QVERIFY(isAlive(kept));
        QCOMPARE(rig.of("kill").first().value("gone").toArray(), QJsonArray{kept.id});
    }

    // The same on a real pid given to a new process between the question and Confirm: in a pid
    // namespace of its own, where the next pid can be forced (ns_last_pid), which takes root.
    void aPidReplacedBetweenTheQuestionAndConfirm()
    {
        MIREV_REQUIRE_ROOT("forcing the next pid (ns_last_pid in a pid namespace) takes root");
        const Children::PidNamespace ns = Children::pidNamespace();
        QVERIFY2(!ns.missing, qPrintable(ns.why));
        if (ns.command.isEmpty())
            QSKIP(qPrintable(ns.why));
        QProcess inner;
        Children::guard(inner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MIREV_PID_NAMESPACE", "1");
        inner.setProcessEnvironment(env);
        inner.start(ns.command.first(),
                    ns.command.mid(1) + QStringList{QCoreApplication::applicationFilePath(), "pidReplacedInOwnNamespace"});
        QVERIFY(inner.waitForFinished(120000));
        const QByteArray out = inner.readAllStandardOutput() + inner.readAllStandardError();
        qInfo().noquote() << QString::fromLocal8Bit(out).split('\n').filter("QINFO").join('\n');
        QVERIFY2(inner.exitCode() == 0 && out.contains("PASS   : TestActions::pidReplacedInOwnNamespace"), out.constData());
    }
    void pidReplacedInOwnNamespace()
    {
        if (!qEnvironmentVariableIsSet("MIREV_PID_NAMESPACE"))
            QSKIP("the inner half of aPidReplacedBetweenTheQuestionAndConfirm, run by it in a pid namespace");
        QCOMPARE(::getpid(), 1);
        // A thread of this process may take the pid first: then the whole case runs again.
        for (int attempt = 0; attempt < 10; ++attempt) {
            Rig rig;
            const Proc p = mustStartSleeper();
            QVERIFY(rig.feed(sampled({}, sample())));
            std::optional<Proc> replacement;
            bool fed = false;
            rig.asker.whileAsking = [&](const Confirmation&) {
                // The process asked about ends and its pid goes to a new one, which the monitor samples.
                ::kill(p.id, SIGKILL);
                if (!gone(p))
                    return;
                QFile last("/proc/sys/kernel/ns_last_pid");
                if (!last.open(QIODevice::WriteOnly) || last.write(QByteArray::number(p.id - 1)) <= 0)
                    return;
                last.close();
                replacement = waitNamed(spawn("/bin/sleep", {"600"}), "sleep");
                if (replacement && replacement->id == p.id)
                    fed = rig.feed(sampled({}, sample()));
            };
            const Actions::Line line = rig.end(p.id, "sleep").value_or(Actions::Line());
            if (!replacement || replacement->id != p.id) {
                endAll();
                continue;
            }
            QVERIFY(fed);
            QCOMPARE(rig.monitor->snapshot().processes.size() > 0, true);
            QCOMPARE(find(rig.monitor->snapshot().processes, p.id)->startTicks, replacement->startTicks);
            qInfo().noquote() << "pid" << p.id << "asked about (start tick" << p.startTicks << "), now held by a new sleep (start tick"
                              << replacement->startTicks << "):" << line.value_or("none");
            QCOMPARE(line, QStringLiteral("0 ended · 0 survivors · ") + Fmt::mb(0) + " · sleep (pid " + QString::number(p.id)
                               + ") had already ended");
            QThread::msleep(200);
            QVERIFY(isAlive(*replacement));
            QCOMPARE(rig.of("kill").first().value("gone").toArray(), QJsonArray{p.id});
            return;
        }
        QFAIL("the pid never went to the new process");
    }

    // ---- kept means kept

    // Quitting an app whose process is on the keep list is refused before any question, as End is;
    // the app is never asked.
    void quitRefusesAKeptApp()
    {
        Rig rig;
        Proc firefox = Fixtures::proc(500, 1, "/usr/lib/firefox/firefox");
        firefox.footprintBytes = 900 * mib;
        Snapshot snap = sampled({finding("holder:firefox", 900 * mib, Remedy::quitApp("firefox"))}, {firefox});
        snap.groups = Classifier::groups(snap.processes);
        QCOMPARE(snap.groups.first().id, QStringLiteral("firefox"));
        rig.monitor->keepRunning(firefox.command.text());
        QVERIFY(rig.feed(snap));
        const QString refusal = "Left running: kept — you asked; remove it from Kept running in Settings to end it (firefox, pid 500).";
        // The panel's and a card's Quit, and the processes page's.
        QCOMPARE(rig.run(snap.findings.first()), std::optional<Actions::Line>(refusal));
        std::optional<Actions::Line> quit;
        Actions::quit("firefox", 900 * mib, *rig.monitor, rig.asker, nullptr, [&](const Actions::Line& l) { quit = l; });
        QVERIFY(QTest::qWaitFor([&] { return quit.has_value(); }, 10000));
        QCOMPARE(*quit, Actions::Line(refusal));
        QVERIFY(rig.asker.asked.isEmpty());
        // A notification's Quit goes to the monitor itself.
        std::optional<EndResult> answered;
        rig.monitor->apply(snap.findings.first(), true, [&](const EndResult& r) { answered = r; });
        QVERIFY(QTest::qWaitFor([&] { return answered.has_value(); }, 10000));
        QCOMPARE(*answered, EndResult::refused(refusal));
        QVERIFY(rig.quitAsked.isEmpty());
        QVERIFY(!rig.monitor->lastFix());
        KeepList::remove(firefox.command.text());
    }

    // The whole road on real processes: a tree that ignores SIGTERM is ended after a scripted yes.
    void endingRealTrees()
    {
        Rig rig({true, true});
        const auto tree = startTree(twoSleeps, 2, true);
        QVERIFY(tree);
        const Proc root = tree->root;
        const QList<Proc> kids = tree->children;
        QVERIFY(ignoresTerm(root.id));

        // Ours, through Free: the grace passes, KILL ends it.
        QVERIFY(rig.feed(sampled({trees("orphan:sh", {root.id}, 64 * mib)}, sample())));
        const auto r = rig.free();
        QVERIFY(r && r->line);
        // The line counts what the question counted: the root and its two children, all ended.
        const QString line = QStringLiteral("3 ended · 0 survivors · ") + Fmt::mb(64 * mib);
        QCOMPARE(*r->line, line);
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(root), 20000);
        for (const Proc& k : kids)
            QTRY_VERIFY_WITH_TIMEOUT(!isAlive(k), 20000);
        QCOMPARE(rig.monitor->lastFix()->line, line);
        QCOMPARE(rig.of("confirm").size(), 1);
        // The question counts the root and its two children: every process that ends.
        QCOMPARE(rig.of("confirm")[0].value("title").toString(), QStringLiteral("End 3 programs?"));
        QCOMPARE(rig.of("confirm")[0].value("confirmed").toBool(), true);
        QCOMPARE(rig.of("remedy").first().value("finding").toString(), QStringLiteral("orphan:sh"));
        QCOMPARE(rig.of("remedy").first().value("survivors").toArray(), QJsonArray());
        QCOMPARE(rig.of("fixAll").first(), (QJsonObject{{"findings", QJsonArray{"orphan:sh"}}, {"survivors", QJsonArray()},
                                                        {"refused", QJsonArray()}, {"ended", 3}}));
        const QStringList kinds = rig.kinds();
        QVERIFY(kinds.indexOf("remedy") < kinds.indexOf("fixAll"));

        // End from the processes page: no last fix of its own.
        const pid_t again = spawn("/bin/sleep", {"600"}, true);
        const auto p = started.add(waitNamed(again, "sleep"));
        QVERIFY(p);
        QVERIFY(rig.feed(sampled({}, sample())));
        QVERIFY(find(rig.monitor->snapshot().processes, p->id));
        const Actions::Line ended = rig.end(p->id, "sleep").value_or(Actions::Line());
        QCOMPARE(rig.asker.asked.size(), 2);
        QVERIFY(ended);
        QCOMPARE(ended->left(20), QStringLiteral("1 ended · 0 survivor"));
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(*p), 20000);
        QCOMPARE(rig.monitor->lastFix()->line, line);
        QCOMPARE(rig.of("kill").size(), 1);
    }
};

MIREV_TEST_WIDGETS_MAIN(TestActions)
#include "tst_app_actions.moc"
