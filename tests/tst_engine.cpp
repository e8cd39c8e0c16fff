// Tests of the autopilot's decision maker and the shadow scorer.
#include "Core/Autopilot/Engine.h"
#include "Core/Process/ProcessMemo.h"
#include "Core/Process/Programs.h"
#include "Fixtures.h"
#include "TestSupport.h"

#include <QScopeGuard>

#include <unistd.h>

using namespace Fixtures;

namespace {

// Builds machine snapshots by hand and checks what Engine::decide() returns for them, what
// prepare() works out ahead, and how ShadowScorer later resolves a decision as held or regretted.
// The helpers turn a few figures into groups, findings and a whole snapshot; each engine test
// pairs that with a history of focus, busy times and regrets. Time is passed in as offsets from
// the fixtures' now, so boundaries can be hit to the second. Scorer tests keep one scorer across
// several step() calls, because its open decisions carry over from call to call.
constexpr uint64_t MiB = 1024 * 1024;

// The defaults meet neither condition: 50 % free, no swapping, load 0.5 on 8 cores. Tests fill it
// by position, so the order of the fields matters.
struct Machine {
    int freePct = 50;
    double swapOut = 0;
    double load = 0.5;
    int cpus = 8;
};

// 10 % free is below the 20 % limit while load 0.5 stays under the 8 cores. The next constant is
// the reverse, load 9.0 with 50 % free, so a test can raise one condition without the other.
const Machine pressure{10, 0, 0.5, 8};
const Machine loaded{50, 0, 9.0, 8};
const Machine both{10, 0, 9.0, 8};
const Machine calm{};

AppGroup group(const QString& name, uint64_t footprint, double cpu, QList<Proc> procs)
{
    AppGroup g;
    // The id is what decisions carry as their target and what the history's focus and busy entries
    // are keyed by.
    g.id = name;
    g.footprintBytes = footprint;
    g.cpuPercent = cpu;
    g.processes = std::move(procs);
    return g;
}

// A group of one process whose executable is /opt/<name>/<name>.
AppGroup app(const QString& name, uint64_t footprint, double cpu, int32_t pid)
{
    // /opt lies outside the system paths the engine leaves alone, so such a group can be acted on
    // unless its name or its figures prevent it.
    return group(name, footprint, cpu, {proc(pid, 1, QStringLiteral("/opt/%1/%1").arg(name))});
}

Snapshot snapshot(const Machine& m, QList<AppGroup> groups = {}, QList<Finding> findings = {},
                  QList<AgentSession> sessions = {}, QList<Proc> processes = {})
{
    Snapshot s;
    s.stats.memoryFreePercent = m.freePct;
    s.stats.swapOutBytesPerSec = m.swapOut;
    s.stats.loadAverage = m.load;
    s.stats.cpuCount = m.cpus;
    s.groups = std::move(groups);
    s.findings = std::move(findings);
    s.sessions = std::move(sessions);
    s.processes = std::move(processes);
    // The ages of leftovers count from this time, so it has to agree with the now that the tests
    // hand to decide().
    s.takenAt = now;
    s.sampled = true;
    return s;
}

// A history watched since long ago, so that idleness is not capped.
Engine::History watchedLong()
{
    Engine::History h;
    // Idleness runs from the latest of last busy, last focused and this time. At 30 days back, an
    // app with no entries counts as long idle, and any entry a test inserts decides instead.
    h.observedSince = now.addDays(-30);
    return h;
}

// Meets every condition for a restart under memory pressure: critical severity, evidence naming
// the extension host, and a remedy that kills process trees. Tests spoil one of these at a time to
// show that each is needed.
Finding extensionHost(const QString& editor, Finding::Severity severity = Finding::Severity::critical)
{
    Finding f;
    f.id = QStringLiteral("holder:") + editor;
    f.severity = severity;
    f.title = editor + QStringLiteral(" extension host grew from 1.0 GB to 4.0 GB in 20 min");
    f.evidence = QStringLiteral("extension host · 4.0 GB");
    // These pids and the gain below come back unchanged as the pids and bytes of the restart
    // decision.
    f.remedy = Remedy::killTrees({700, 701});
    f.gainBytes = 4000 * MiB;
    return f;
}

// Reduces decisions to their "action|target" keys in the order given. Comparing the result checks
// count and order, but not pids, bytes or reasons.
QStringList summary(const QList<Decision>& decisions)
{
    QStringList list;
    for (const Decision& d : decisions)
        list.append(d.key());
    return list;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Engines and scorers are local to a test; the program's own pid and the shared
// process memo outlive it, so the prepare tests use pids that appear nowhere else.
class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void actions()
    {
        QCOMPARE(Decision::actionFromRaw("pause"), Decision::Action::pause);
        // Parsing is exact in case, and an unknown word gives nullopt rather than a default
        // action.
        QCOMPARE(Decision::actionFromRaw("Pause"), std::nullopt);
        QCOMPARE(Decision::actionFromRaw("quit"), std::nullopt);
        QCOMPARE(Decision::key(Decision::Action::pause, "Safari"), QString("pause|Safari"));
        const Decision a{Decision::Action::pause, "Safari", {1, 2}, 10, "idle"};
        Decision b = a;
        QCOMPARE(qHash(a), qHash(b));
        // The order of the pids counts for equality, so {2, 1} differs from {1, 2}. The set below
        // therefore keeps a and b, and drops only the repeated a.
        b.pids = {2, 1};
        QVERIFY(a != b);
        QSet<Decision> set{a, b, a};
        QCOMPARE(set.size(), 2);
    }

    // The limits are strict: pressure means less than 20 % free or more than 1 MiB/s swapped out,
    // and loaded means a load above the number of cores. Rows come in pairs on either side of each
    // limit.
    void conditions_data()
    {
        QTest::addColumn<int>("freePct");
        QTest::addColumn<double>("swapOut");
        QTest::addColumn<double>("load");
        QTest::addColumn<int>("cpus");
        QTest::addColumn<bool>("underPressure");
        QTest::addColumn<bool>("loaded");

        QTest::newRow("20 % free, exactly 1 MiB/s") << 20 << 1048576.0 << 1.0 << 8 << false << false;
        QTest::newRow("19 % free") << 19 << 0.0 << 1.0 << 8 << true << false;
        QTest::newRow("just above 1 MiB/s") << 50 << 1048577.0 << 1.0 << 8 << true << false;
        QTest::newRow("load equal to the cores") << 50 << 0.0 << 8.0 << 8 << false << false;
        QTest::newRow("load above the cores") << 50 << 0.0 << 8.01 << 8 << false << true;
        // A core count of 0 is treated as 1, so load 1.0 equals the cores and only 1.01 in the
        // next row exceeds them.
        QTest::newRow("no cores counts as one") << 50 << 0.0 << 1.0 << 0 << false << false;
        QTest::newRow("no cores, load above one") << 50 << 0.0 << 1.01 << 0 << false << true;
    }
    void conditions()
    {
        QFETCH(int, freePct);
        QFETCH(double, swapOut);
        QFETCH(double, load);
        QFETCH(int, cpus);
        QFETCH(bool, underPressure);
        QFETCH(bool, loaded);
        const auto c = Engine::conditions(snapshot({freePct, swapOut, load, cpus}));
        QCOMPARE(c.underPressure, underPressure);
        QCOMPARE(c.loaded, loaded);
    }

    // A pause needs pressure, CPU below 1.0 %, at least 200 MiB and at least 30 idle minutes; a
    // demotion needs a loaded machine and at least 25 % CPU. Rows move one figure at a time across
    // its limit.
    void pauseAndDemoteBoundaries_data()
    {
        QTest::addColumn<int>("freePct");
        QTest::addColumn<double>("load");
        QTest::addColumn<qulonglong>("footprint");
        QTest::addColumn<double>("cpu");
        QTest::addColumn<int>("idleMinutes");
        QTest::addColumn<QString>("expected");   // empty: no decision

        // Typed to match the column: Qt Test checks the type of each value streamed into a row,
        // and uint64_t may be a different type from qulonglong of the same size.
        const qulonglong big = 500 * MiB;
        QTest::newRow("idle, big, under pressure") << 10 << 0.5 << big << 0.0 << 42 << "pause|Slack";
        QTest::newRow("1.0 % is not idle") << 10 << 0.5 << big << 1.0 << 42 << "";
        QTest::newRow("0.99 % is idle") << 10 << 0.5 << big << 0.99 << 42 << "pause|Slack";
        QTest::newRow("exactly 200 MiB") << 10 << 0.5 << qulonglong(200 * MiB) << 0.0 << 42 << "pause|Slack";
        QTest::newRow("one byte under 200 MiB") << 10 << 0.5 << qulonglong(200 * MiB - 1) << 0.0 << 42 << "";
        QTest::newRow("idle exactly 30 min") << 10 << 0.5 << big << 0.0 << 30 << "pause|Slack";
        QTest::newRow("idle 29 min") << 10 << 0.5 << big << 0.0 << 29 << "";
        QTest::newRow("20 % free is no pressure") << 20 << 0.5 << big << 0.0 << 42 << "";
        QTest::newRow("25 % when loaded") << 50 << 9.0 << big << 25.0 << 42 << "demote|Slack";
        QTest::newRow("24.9 % when loaded") << 50 << 9.0 << big << 24.9 << 42 << "";
        QTest::newRow("load equal to the cores") << 50 << 8.0 << big << 80.0 << 42 << "";
        // With both conditions raised, the group's own CPU picks the action: 80 % is too busy to
        // pause and gives a demotion, 0 % in the next row gives a pause. One group never yields
        // both here.
        QTest::newRow("busy under pressure and loaded") << 10 << 9.0 << big << 80.0 << 42 << "demote|Slack";
        QTest::newRow("idle under pressure and loaded") << 10 << 9.0 << big << 0.0 << 42 << "pause|Slack";
    }
    void pauseAndDemoteBoundaries()
    {
        QFETCH(int, freePct);
        QFETCH(double, load);
        QFETCH(qulonglong, footprint);
        QFETCH(double, cpu);
        QFETCH(int, idleMinutes);
        QFETCH(QString, expected);

        Engine::History h;
        // With no busy or focus entry in the history, the start of watching alone sets how long
        // the app has been idle.
        h.observedSince = now.addSecs(-idleMinutes * 60);
        const auto decisions = Engine().decide(snapshot({freePct, 0, load, 8}, {app("Slack", footprint, cpu, 300)}), h,
                                               std::nullopt, now);
        QCOMPARE(summary(decisions), expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    void decisionFields()
    {
        Engine::History h = watchedLong();
        // 42 min 59 s is reported as "idle 42 min": minutes are cut off, not rounded. The
        // builder's 87.6 % likewise becomes 87% below.
        h.lastBusy.insert("Slack", now.addSecs(-42 * 60 - 59));
        const AppGroup slack = group("Slack", 700 * MiB, 0.2, {proc(300, 1, "/opt/Slack/slack"), proc(301, 300, "/opt/Slack/slack --type=gpu")});
        const AppGroup builder = group("cc1plus", 90 * MiB, 87.6, {proc(400, 1, "/usr/lib/gcc/cc1plus x.cpp")});
        const auto decisions = Engine().decide(snapshot(both, {slack, builder}), h, std::nullopt, now);
        QCOMPARE(decisions.size(), 2);
        // A pause lists every process of the group and the group's footprint. The demotion below
        // claims 0 bytes although its group holds 90 MiB, since slowing a program frees no memory.
        QCOMPARE(decisions[0], (Decision{Decision::Action::pause, "Slack", {300, 301}, 700 * MiB,
                                         "idle 42 min, not focused, memory under pressure"}));
        QCOMPARE(decisions[1], (Decision{Decision::Action::demote, "cc1plus", {400}, 0,
                                         "87% CPU in the background while your computer is busy"}));
    }

    void idleCountsFromTheLatestOfBusyFocusAndWatching()
    {
        Engine::History h;
        h.observedSince = now.addSecs(-10 * 60);
        const Snapshot s = snapshot(pressure, {app("Slack", 500 * MiB, 0, 300)});
        Engine e;
        // Lowered from the default 30 so that ten minutes of watching just reaches the limit.
        e.idleMinutes = 10;
        // Never busy, never in front, watched for 10 minutes: idle 10 min, not since the distant past.
        QCOMPARE(e.decide(s, h, std::nullopt, now).value(0).reason, QString("idle 10 min, not focused, memory under pressure"));
        // Focus 5 minutes ago is now later than the start of watching 10 minutes ago, so the app
        // is idle for 5 minutes, under the limit of 10.
        h.lastFocused.insert("Slack", now.addSecs(-5 * 60));
        QVERIFY(e.decide(s, h, std::nullopt, now).isEmpty());
        // Watching moves back to a day ago, leaving focus at 40 minutes and busy at 35. The later
        // of them wins, hence "idle 35 min".
        h.observedSince = now.addDays(-1);
        h.lastFocused.insert("Slack", now.addSecs(-40 * 60));
        h.lastBusy.insert("Slack", now.addSecs(-35 * 60));
        QCOMPARE(e.decide(s, h, std::nullopt, now).value(0).reason, QString("idle 35 min, not focused, memory under pressure"));
    }

    void demoteNeedsTenMinutesOutOfFocus()
    {
        Engine::History h = watchedLong();
        const Snapshot s = snapshot(loaded, {app("Build", 10 * MiB, 90, 300)});
        // At 10 MiB and 90 % CPU only a demotion is possible. 599 seconds out of focus is one
        // short of ten minutes; 600 is enough.
        h.lastFocused.insert("Build", now.addSecs(-599));
        QVERIFY(Engine().decide(s, h, std::nullopt, now).isEmpty());
        h.lastFocused.insert("Build", now.addSecs(-600));
        QCOMPARE(summary(Engine().decide(s, h, std::nullopt, now)), QStringList{"demote|Build"});
    }

    void skippedGroups_data()
    {
        QTest::addColumn<AppGroup>("g");
        QTest::addColumn<QString>("foreground");

        // Every row has 900 MiB and 50 % CPU, which on a loaded machine would bring a demotion, so
        // an empty result can only come from the rule the row is named after.
        const uint64_t big = 900 * MiB;
        // Builds a group of one process with a chosen command line, for the rows where the command
        // rather than the group's name should hold it back.
        auto one = [&](const QString& name, const QString& command, const QString& procName = {}) {
            return group(name, big, 50, {proc(300, 1, command, procName)});
        };
        QTest::newRow("frontmost") << app("Slack", big, 50, 300) << "Slack";
        QTest::newRow("protected") << app("Spotify", big, 50, 300) << "";
        QTest::newRow("a Linux terminal") << app("gnome-terminal-server", big, 50, 300) << "";
        QTest::newRow("a Linux editor") << app("code", big, 50, 300) << "";
        QTest::newRow("another user's") << app("[501] Slack", big, 50, 300) << "";
        QTest::newRow("/System/") << one("Thing", "/System/Library/Thing") << "";
        QTest::newRow("/Library/Apple/") << one("Thing", "/Library/Apple/usr/bin/thing") << "";
        QTest::newRow("/usr/sbin/") << one("cupsd", "/usr/sbin/cupsd -l") << "";
        QTest::newRow("agent leftover") << one("node: server.js", "node /tmp/mcp/server.js") << "";
        // The desktop session: the shell, the compositor, the audio server.
        QTest::newRow("gnome-shell") << one("gnome-shell", "/usr/bin/gnome-shell") << "";
        QTest::newRow("kwin") << one("kwin_wayland", "/usr/bin/kwin_wayland --xwayland") << "";
        QTest::newRow("pipewire") << one("pipewire", "/usr/bin/pipewire") << "";
        QTest::newRow("pulseaudio") << one("pulseaudio", "/usr/bin/pulseaudio --daemonize=no") << "";
        QTest::newRow("portal back end") << one("xdg-desktop-portal-gnome", "/usr/libexec/xdg-desktop-portal-gnome") << "";
        // The first process is an ordinary program; the second, wireplumber, belongs to the
        // desktop session. One such process is enough to hold back the whole group.
        QTest::newRow("session process in a group") << group("Thing", big, 50, {proc(300, 1, "/opt/thing/thing"), proc(301, 300, "/opt/thing/wireplumber")}) << "";
        QTest::newRow("xorg") << one("Xorg", "/usr/lib/xorg/Xorg vt2") << "";
        // Pid 4242 is the one the test registers as the program's own.
        QTest::newRow("this program") << group("mirev", big, 50, {proc(4242, 1, "/opt/mirev/mirev")}) << "";
    }
    void skippedGroups()
    {
        // The program's own pid is what it was told at start, never a fixture's by chance.
        Programs::setOwnPid(4242);
        // QVERIFY and QCOMPARE return from the function on failure, so the reset hangs on a scope
        // guard. Otherwise pid 4242 would stay registered for later tests.
        const auto reset = qScopeGuard([] { Programs::setOwnPid(0); });
        QFETCH(AppGroup, g);
        QFETCH(QString, foreground);
        const auto fg = foreground.isEmpty() ? std::nullopt : std::optional<QString>(foreground);
        QVERIFY(Engine().decide(snapshot(both, {g}), watchedLong(), fg, now).isEmpty());
        // The same group under another name and without its marks would be acted on.
        QCOMPARE(Engine().decide(snapshot(both, {app("Other", 900 * MiB, 50, 300)}), watchedLong(), fg, now).size(), 1);
    }

    // What decide() asks of each process is worked out ahead for the groups the figures may call
    // for, and only for those: decide() on the window's thread then finds it remembered.
    void prepareAnswersAheadWhatDecideAsks()
    {
        // Only looks whether both answers are already in the shared memo and computes neither, so
        // checking a process cannot make a later check pass.
        const auto answered = [](const Proc& p) {
            return ProcessMemo::shared().with(p, [](ProcessMemo::Entry& e) { return e.leftover.has_value() && e.systemCommand.has_value(); });
        };
        const Proc busy = proc(3101, 1, "/opt/Busy/busy --work"), busyHelper = proc(3102, 3101, "/opt/Busy/busy --helper");
        const Proc idle = proc(3103, 1, "/opt/Idle/idle"), big = proc(3104, 1, "/opt/Big/big");
        const Proc protectedOne = proc(3105, 1, "/usr/bin/spotify");
        // Loaded but with 50 % free, this machine can only call for demotions. Busy qualifies at
        // 80 % CPU; Idle and Big are at 0 %. The spotify group has the CPU too, but its protected
        // name rules it out before its process is asked about.
        const Snapshot s = snapshot(loaded, {group("Busy", 10 * MiB, 80, {busy, busyHelper}), group("Idle", 10 * MiB, 0, {idle}),
                                             group("Big", 900 * MiB, 0, {big}), group("spotify", 10 * MiB, 80, {protectedOne})});
        Engine().prepare(s);
        QVERIFY(answered(busy));
        QVERIFY(answered(busyHelper));
        QVERIFY(!answered(idle));
        QVERIFY(!answered(big));
        QVERIFY(!answered(protectedOne));
        // Under memory pressure a large idle group may be paused.
        Engine().prepare(snapshot(pressure, {group("Big", 900 * MiB, 0, {big}), group("Idle", 10 * MiB, 0, {idle})}));
        // The first prepare() left Big unanswered, as checked above, so the answer must come from
        // this call. Idle stays out because 10 MiB is below the 200 MiB a pause needs.
        QVERIFY(answered(big));
        QVERIFY(!answered(idle));
        // A calm machine calls for nothing.
        const Proc calmOne = proc(3106, 1, "/opt/Calm/calm");
        // Large and busy at once, so only the calm machine can be the reason that nothing is
        // asked.
        Engine().prepare(snapshot(calm, {group("Calm", 900 * MiB, 80, {calmOne})}));
        QVERIFY(!answered(calmOne));
    }

    // decide() takes what prepare() found of the same snapshot: the same decisions as alone; a
    // group found held back is left alone and one found free is acted on, without its processes
    // being asked again; found for another keep list, it is worked out afresh.
    void decideTakesWhatPrepareFound()
    {
        const Proc busy = proc(3201, 1, "/opt/Busy/busy --work");
        const Proc agent = proc(3202, 1, "/usr/local/bin/claude");
        const Proc idle = proc(3203, 1, "/opt/Idle/idle");
        const Snapshot s = snapshot(loaded, {group("Busy", 10 * MiB, 80, {busy}), group("Tools", 10 * MiB, 80, {agent}),
                                             group("Idle", 10 * MiB, 0, {idle})});
        Engine engine;
        const Engine::Prepared found = engine.prepare(s);
        // One entry per group, in the snapshot's order: false for Busy, which is free to act on,
        // true for Tools, which holds an agent, and nullopt for Idle, whose figures call for
        // nothing.
        QCOMPARE(found.heldBack, (QList<std::optional<bool>>{false, true, std::nullopt}));
        const QList<Decision> alone = engine.decide(s, watchedLong(), std::nullopt, now);
        QCOMPARE(summary(alone), QStringList{"demote|Busy"});
        QCOMPARE(engine.decide(s, watchedLong(), std::nullopt, now, &found), alone);
        // Deliberately the wrong way round. That Tools is now demoted and Busy spared proves that
        // decide() goes by the answers it is handed instead of asking the processes again.
        const Engine::Prepared swapped{{}, {true, false, std::nullopt}};
        QCOMPARE(summary(engine.decide(s, watchedLong(), std::nullopt, now, &swapped)), QStringList{"demote|Tools"});
        // Found for another keep list.
        engine.keep = {busy.command.text()};
        // The earlier result still calls Busy free. Using it would demote a program that is now
        // kept, so the empty list shows it was set aside.
        QVERIFY(engine.decide(s, watchedLong(), std::nullopt, now, &found).isEmpty());
        QCOMPARE(engine.prepare(s).heldBack, (QList<std::optional<bool>>{true, true, std::nullopt}));
        // A calm machine calls for nothing.
        QVERIFY(Engine().prepare(snapshot(calm, s.groups)).heldBack.isEmpty());
    }

    void liveSessionMembersAreLeftAlone()
    {
        AgentSession session{500, "claude", true, {proc(500, 1, "/usr/local/bin/claude"), proc(300, 500, "/opt/Slack/slack")}};
        // The group and the session share pid 300. The session is alive, so its member is spared
        // although the group is idle, large and on a machine under pressure.
        const Snapshot s = snapshot(both, {app("Slack", 900 * MiB, 0, 300)}, {}, {session});
        QVERIFY(Engine().decide(s, watchedLong(), std::nullopt, now).isEmpty());
        // Ending the session lifts the protection, and the same group is paused. Reading the
        // result with value(0) yields a default key instead of an out-of-range access if no
        // decision comes back.
        session.alive = false;
        session.id = -1;
        const Snapshot ended = snapshot(both, {app("Slack", 900 * MiB, 0, 300)}, {}, {session});
        QCOMPARE(summary(Engine().decide(ended, watchedLong(), std::nullopt, now)).value(0), QString("pause|Slack"));
    }

    // A program on the keep list is never paused, demoted or restarted, whichever process of its
    // group or tree it is; the same machine without the keep list gets all three.
    void keptProgramsAreLeftAlone()
    {
        const Proc slack = proc(300, 1, "/opt/Slack/slack"), helper = proc(301, 300, "/opt/Slack/slack --type=gpu");
        const Proc build = proc(400, 1, "/opt/Build/build");
        const Proc host = proc(700, 1, "/usr/share/code/code --type=extensionHost"), server = proc(702, 700, "node tsserver.js");
        const Snapshot s = snapshot(both, {group("Slack", 900 * MiB, 0, {slack, helper}), group("Build", 0, 90, {build})},
                                    {extensionHost("Visual Studio Code")}, {}, {slack, helper, build, host, server});
        Engine::History h = watchedLong();
        h.lastFocused.insert("Build", now.addSecs(-3600));
        QCOMPARE(summary(Engine().decide(s, h, std::nullopt, now)),
                 (QStringList{"restart|Visual Studio Code", "pause|Slack", "demote|Build"}));
        Engine e;
        // None of these is the obvious process: Slack's helper rather than its main process, and
        // for the editor the server with pid 702. That pid is not among the remedy's 700 and 701;
        // it is found as a child of 700 through the snapshot's process list.
        e.keep = {helper.command.text(), build.command.text(), server.command.text()};
        QCOMPARE(summary(e.decide(s, h, std::nullopt, now)), QStringList());
    }

    void regretCoolsOneActionForAnHour()
    {
        Engine::History h = watchedLong();
        // The calls below pass t plus an offset as the current time. A regret at t still blocks at
        // 3599 seconds and no longer at 3600.
        const QDateTime t = now.addSecs(-1000);
        h.regretted.insert("pause|Slack", t);
        // 30 % CPU is over the 25 % for a demotion, which has a key of its own, "demote|Slack",
        // and so is not cooled by the regretted pause.
        const Snapshot s = snapshot(both, {app("Slack", 900 * MiB, 30, 300)});
        const Snapshot idle = snapshot(both, {app("Slack", 900 * MiB, 0, 300)});
        // Cool for pause only: idle Slack is not paused, busy Slack is still demoted.
        QVERIFY(Engine().decide(idle, h, std::nullopt, t.addSecs(3599)).isEmpty());
        QCOMPARE(summary(Engine().decide(s, h, std::nullopt, t.addSecs(3599))), QStringList{"demote|Slack"});
        QCOMPARE(summary(Engine().decide(idle, h, std::nullopt, t.addSecs(3600))), QStringList{"pause|Slack"});
    }

    void restartOfARunawayExtensionHost()
    {
        const Finding f = extensionHost("Visual Studio Code");
        // The editor itself is in front here and is still restarted: unlike pausing and demoting,
        // a restart is not held back by focus.
        const auto under = Engine().decide(snapshot(pressure, {}, {f}), watchedLong(), "Visual Studio Code", now);
        QCOMPARE(under, (QList<Decision>{{Decision::Action::restart, "Visual Studio Code", {700, 701}, 4000 * MiB, f.title}}));
        // Load alone does not call for a restart; it takes memory pressure.
        QVERIFY(Engine().decide(snapshot(loaded, {}, {f}), watchedLong(), std::nullopt, now).isEmpty());
        QVERIFY(Engine().decide(snapshot(pressure, {}, {extensionHost("Code", Finding::Severity::warn)}), watchedLong(),
                                std::nullopt, now).isEmpty());
        Finding quit = f;
        // Everything else still fits, but quitting an app is not the kill-trees remedy a restart
        // is built on.
        quit.remedy = Remedy::quitApp("Visual Studio Code");
        QVERIFY(Engine().decide(snapshot(pressure, {}, {quit}), watchedLong(), std::nullopt, now).isEmpty());
        Finding other = f;
        other.evidence = "renderer · 4.0 GB";
        QVERIFY(Engine().decide(snapshot(pressure, {}, {other}), watchedLong(), std::nullopt, now).isEmpty());
    }

    void leftovers()
    {
        // Ages count from the sample's time.
        const QDateTime clock = now;
        auto leftover = [&](int32_t id, const QString& command, double ageHours, double cpu = 0) {
            Proc p = proc(id, 1, command, {}, cpu);
            // Ages are turned into whole seconds so that fractions of an hour survive: 23.9 hours
            // is about 86,040 seconds, just short of the 86,400 in a day.
            p.started = clock.addSecs(-qint64(ageHours * 3600));
            p.footprintBytes = 100 * MiB;
            return p;
        };
        const Proc old1 = leftover(801, "node /home/a/_npx/1/playwright-mcp", 30);
        const Proc kept = leftover(802, "node /home/a/_npx/2/chrome-devtools-mcp", 30);
        const Proc young = leftover(803, "node /home/a/_npx/3/mcp-server", 23.9);
        // Old enough at 30 hours, but at 40 % CPU it is still working and is not ended.
        const Proc busy = leftover(804, "node /home/a/_npx/4/mcp-busy", 30, 40);
        const Proc old2 = leftover(805, "node /home/a/.claude/mcp/x.js", 48);
        const QList<Proc> procs{old1, kept, young, busy, old2};
        const AgentSession ended{-1, "ended sessions", false, procs};
        // This process is old and idle as well, yet it sits under session id -2 and is absent from
        // the snapshot's process list. The expected decision does not include it.
        const AgentSession laterEnded{-2, "ended sessions", false, {leftover(806, "node /x/mcp", 48)}};
        Engine e;
        e.keep = {kept.command.text()};
        // The machine is calm: ending leftovers needs neither pressure nor load. Of the five, 802
        // is kept, 803 too young and 804 busy, which leaves 801 and 805 at 100 MiB each.
        const auto decisions = e.decide(snapshot(calm, {}, {}, {ended, laterEnded}, procs), watchedLong(), std::nullopt, now);
        QCOMPARE(decisions, (QList<Decision>{{Decision::Action::end, "agent leftovers", {801, 805}, 200 * MiB,
                                               "2 processes from ended sessions, older than 24 h"}}));

        const AgentSession single{-1, "ended sessions", false, {old1}};
        QCOMPARE(e.decide(snapshot(calm, {}, {}, {single}, {old1}), watchedLong(), std::nullopt, now).value(0).reason,
                 QString("1 process from ended sessions, older than 24 h"));
        // When the filters remove every process, there is no decision at all rather than one with
        // an empty pid list.
        const AgentSession none{-1, "ended sessions", false, {kept, young, busy}};
        QVERIFY(e.decide(snapshot(calm, {}, {}, {none}, procs), watchedLong(), std::nullopt, now).isEmpty());
    }

    void order()
    {
        Engine::History h = watchedLong();
        // Restarts come first, then pauses, then demotions. Photos leads the pauses with 900 MiB;
        // Mail and Notes tie at 300 MiB, as Arc and Zed do at 60 % CPU, and in both ties the later
        // name comes out first.
        const Snapshot s = snapshot(both, {app("Arc", 10 * MiB, 60, 301), app("Zed", 10 * MiB, 60, 302),
                                           app("Mail", 300 * MiB, 0, 303), app("Notes", 300 * MiB, 0, 304),
                                           app("Photos", 900 * MiB, 0, 305)},
                                    {extensionHost("Cursor")});
        QCOMPARE(summary(Engine().decide(s, h, std::nullopt, now)),
                 (QStringList{"restart|Cursor", "pause|Photos", "pause|Notes", "pause|Mail", "demote|Zed", "demote|Arc"}));
    }

    void emptySnapshot()
    {
        // A default-built snapshot and history have to be accepted and simply give no decisions.
        QVERIFY(Engine().decide(Snapshot(), Engine::History(), std::nullopt, now).isEmpty());
    }

    // The scorer.

    void openedOnceWhileOpen()
    {
        ShadowScorer scorer;
        const Decision d{Decision::Action::pause, "Slack", {300}, 500 * MiB, "idle"};
        const Snapshot s = snapshot(pressure, {app("Slack", 500 * MiB, 0, 300)});
        for (int i = 0; i < 10; ++i) {
            Decision again = d;
            // The changed reason makes each decision unequal to the first, yet none opens again:
            // open decisions are matched by key, "pause|Slack". The entry keeps the reason and
            // time of its first opening.
            again.reason = QStringLiteral("idle %1").arg(i);
            const auto step = scorer.step({again}, s, std::nullopt, now.addSecs(i * 5));
            QCOMPARE(step.opened.size(), i == 0 ? 1 : 0);
            QVERIFY(step.resolved.isEmpty());
        }
        QCOMPARE(scorer.open.size(), 1);
        QCOMPARE(scorer.open.value("pause|Slack").d.reason, QString("idle 0"));
        QCOMPARE(scorer.open.value("pause|Slack").at, now);
    }

    void restartsAreNeverScored()
    {
        ShadowScorer scorer;
        const Decision r{Decision::Action::restart, "Code", {700}, 0, "grew"};
        // The restarted app is even in front, which would count against other actions. The step
        // still comes back empty, with nothing opened and nothing resolved.
        QCOMPARE(scorer.step({r}, snapshot(pressure), "Code", now), ShadowScorer::Step());
        QVERIFY(scorer.open.isEmpty());
    }

    void woke_data()
    {
        QTest::addColumn<double>("cpu");
        QTest::addColumn<QString>("outcome");
        // Waking takes more than 5 % CPU; exactly 5.0 leaves the pause open.
        QTest::newRow("5.0 %") << 5.0 << "";
        QTest::newRow("5.1 %") << 5.1 << "regret:woke";
    }
    void woke()
    {
        QFETCH(double, cpu);
        QFETCH(QString, outcome);
        ShadowScorer scorer;
        const Decision pause{Decision::Action::pause, "Slack", {300}, 500 * MiB, "idle"};
        const Decision demote{Decision::Action::demote, "Slack", {300}, 0, "busy"};
        scorer.step({pause, demote}, snapshot(both, {app("Slack", 500 * MiB, 0, 300)}), std::nullopt, now);
        // The same CPU reading meets two open decisions for Slack. Only the pause is regretted,
        // since activity contradicts it; a demoted program was expected to be busy and stays open.
        const auto step = scorer.step({}, snapshot(both, {app("Slack", 500 * MiB, cpu, 300)}), std::nullopt, now.addSecs(60));
        if (outcome.isEmpty()) {
            QVERIFY(step.resolved.isEmpty());
        } else {
            // The last field is the number of seconds since the decision was opened.
            QCOMPARE(step.resolved, (QList<ShadowScorer::Resolved>{{pause, outcome, 60.0}}));
            QVERIFY(scorer.open.contains("demote|Slack"));
        }
    }

    void wokeSumsGroupsOfOneName()
    {
        ShadowScorer scorer;
        const Decision pause{Decision::Action::pause, "Slack", {300}, 500 * MiB, "idle"};
        // The snapshot holds no Slack group yet; a decision opens all the same.
        scorer.step({pause}, snapshot(pressure), std::nullopt, now);
        // Neither group passes 5 % alone, but 3 + 3 = 6 does. Looking at just one group of that
        // name would miss the wake-up.
        const auto step = scorer.step({}, snapshot(pressure, {app("Slack", 500 * MiB, 3, 300), app("Slack", 1 * MiB, 3, 301)}),
                                      std::nullopt, now.addSecs(5));
        QCOMPARE(step.resolved.value(0).outcome, QString("regret:woke"));
    }

    void focused()
    {
        ShadowScorer scorer;
        const Decision demote{Decision::Action::demote, "Build", {300}, 0, "busy"};
        const Decision end{Decision::Action::end, "agent leftovers", {800}, 10, "old"};
        scorer.step({demote, end}, snapshot(loaded), std::nullopt, now);
        // No frontmost app known: nothing is focused.
        QVERIFY(scorer.step({}, snapshot(loaded, {app("Build", 1, 0, 300)}), std::nullopt, now.addSecs(5)).resolved.isEmpty());
        // At 90 % CPU the demotion is still regretted for focus, not for waking. The ending
        // decision stays open beside it.
        const auto step = scorer.step({}, snapshot(loaded, {app("Build", 1, 90, 300)}), "Build", now.addSecs(10));
        QCOMPARE(step.resolved, (QList<ShadowScorer::Resolved>{{demote, "regret:focused", 10.0}}));
        // An ending decision cannot be regretted by focus.
        QVERIFY(scorer.step({}, snapshot(loaded), "agent leftovers", now.addSecs(20)).resolved.isEmpty());
    }

    void heldAfterTheWindow()
    {
        ShadowScorer scorer;
        const Decision end{Decision::Action::end, "agent leftovers", {800}, 10, "old"};
        const Decision pause{Decision::Action::pause, "Gone", {900}, 300 * MiB, "idle"};
        scorer.step({end}, snapshot(calm), std::nullopt, now);
        // Opened 100 seconds after the first, so that the two windows close at different steps.
        scorer.step({pause}, snapshot(calm), std::nullopt, now.addSecs(100));
        QVERIFY(scorer.step({}, snapshot(calm), std::nullopt, now.addSecs(3599)).resolved.isEmpty());
        // The ending decision is resolved with the time that really passed, 3601 seconds, not the
        // nominal hour. The pause is only 3501 seconds old and waits.
        auto step = scorer.step({}, snapshot(calm), std::nullopt, now.addSecs(3601));
        QCOMPARE(step.resolved, (QList<ShadowScorer::Resolved>{{end, "held", 3601.0}}));
        // A pause whose target left the process list is held after the window.
        step = scorer.step({}, snapshot(calm), std::nullopt, now.addSecs(3700));
        // Opened at 100 and checked at 3700, the pause is exactly 3600 seconds old, which already
        // counts as the full window.
        QCOMPARE(step.resolved, (QList<ShadowScorer::Resolved>{{pause, "held", 3600.0}}));
        // Resolved keys open again.
        QCOMPARE(scorer.step({end}, snapshot(calm), std::nullopt, now.addSecs(3800)).opened, QList<Decision>{end});
    }
};

// The test class is declared in a .cpp file, so the meta-object code that moc generates for
// Q_OBJECT has to be included here, after the class.
MIREV_TEST_MAIN(TestEngine)
#include "tst_engine.moc"
