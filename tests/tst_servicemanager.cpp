// Tests of slowing a process through the user's service manager, against a stand-in manager on a
// private bus that weighs a real child's scope the way the kernel then shows it.
#include "Children.h"
#include "Fixtures.h"
#include "Platform/Process/ServiceManager.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "UserManagerBus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString group = QStringLiteral("/user.slice/user-1000.slice/user@1000.service");

// A stand-in for /proc that shows a real child as the kernel does (its stat and status copied),
// and a stand-in for the cgroup v2 hierarchy, the manager's group with its controllers.
struct Machine {
    QTemporaryDir dir;
    QString proc = dir.filePath(QStringLiteral("proc"));
    QString cgroup = dir.filePath(QStringLiteral("cgroup"));

    explicit Machine(const QByteArray& controllers = "cpuset cpu io memory pids")
    {
        QDir().mkpath(proc);
        QDir().mkpath(cgroup + group);
        Fixtures::writeFile(cgroup + group + QStringLiteral("/cgroup.controllers"), controllers + "\n");
    }
    // The child's stat and status as they are now, under the stand-in.
    bool show(int32_t pid)
    {
        QDir().mkpath(proc + QStringLiteral("/%1").arg(pid));
        for (const char* file : {"stat", "status"}) {
            QFile from(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
            if (!from.open(QIODevice::ReadOnly))
                return false;
            Fixtures::writeFile(proc + QStringLiteral("/%1/%2").arg(pid).arg(QLatin1String(file)), from.readAll());
        }
        return true;
    }
};

QString sent(const UserManagerBus::Call& call, const QString& name)
{
    for (const ServiceManager::Property& p : call.properties)
        if (p.name == name) {
            const QVariant v = p.value.variant();
            if (name == QLatin1String("PIDs")) {
                QStringList pids;
                for (uint pid : qdbus_cast<QList<uint>>(v))
                    pids << QString::number(pid);
                return pids.join(QLatin1Char(' '));
            }
            return v.toString();
        }
    return QStringLiteral("(none)");
}

} // namespace

class TestServiceManager : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Children::endAll(); }

    void texts()
    {
        QVERIFY(ServiceManager::isScope("app-gnome-render-4120.scope"));
        QVERIFY(ServiceManager::isScope("mirev-slow-4120-881234.scope"));
        QVERIFY(!ServiceManager::isScope("syncthing.service"));
        QVERIFY(!ServiceManager::isScope("../app.scope"));
        QVERIFY(!ServiceManager::isScope(".scope"));
        QVERIFY(ServiceManager::namesCpu("cpuset cpu io memory pids\n"));
        QVERIFY(!ServiceManager::namesCpu("cpuset io memory pids\n"));
        QVERIFY(!ServiceManager::namesCpu(""));
    }

    // A manager can slow only where it answers and its group may weigh processor time.
    void canWeigh_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QByteArray>("controllers");
        QTest::addColumn<QString>("managerGroup");
        QTest::addColumn<bool>("weighs");
        QTest::newRow("no manager") << false << QByteArray("cpu memory") << group << false;
        QTest::newRow("the cpu controller") << true << QByteArray("cpuset cpu io memory pids") << group << true;
        QTest::newRow("only memory and pids") << true << QByteArray("memory pids") << group << false;
        QTest::newRow("cpuset is not cpu") << true << QByteArray("cpuset io") << group << false;
        QTest::newRow("the host's manager") << true << QByteArray("cpu") << "" << false;
    }
    void canWeigh()
    {
        QFETCH(bool, running);
        QFETCH(QByteArray, controllers);
        QFETCH(QString, managerGroup);
        QFETCH(bool, weighs);
        Machine machine(controllers);
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        UserManagerBus manager(bus.connect("manager"), managerGroup, machine.proc, machine.cgroup);
        if (running)
            QVERIFY(manager.start());
        const Proc child = Children::mustStartSleeper();
        QVERIFY(machine.show(child.id));
        manager.place(child.id, QStringLiteral("app.slice/app-render-1.scope"));
        ProcessTable table(machine.proc);
        ServiceManager slowing(bus.connect("mirev"), table, machine.cgroup);
        QCOMPARE(slowing.canWeigh(), weighs);
        QVERIFY(manager.calls().isEmpty());
        // Nothing is weighed where it cannot weigh.
        QCOMPARE(slowing.planned({{child.id, child.startTicks}}, {}).isEmpty(), !weighs);
    }

    // The child's own scope gets the least weight where it stands: the child is never moved, and
    // the kernel's view says so; the undo gives the earlier weight back, and the kernel says that too.
    void weighsAScopeOfItsOwnWhereItStands()
    {
        const Proc child = Children::mustStartSleeper();
        Machine machine;
        QVERIFY(machine.show(child.id));
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        UserManagerBus manager(bus.connect("manager"), group, machine.proc, machine.cgroup);
        QVERIFY(manager.start());
        const QString below = QStringLiteral("app.slice/app-render-1.scope");
        manager.place(child.id, below, 250);
        ProcessTable table(machine.proc);
        ServiceManager slowing(bus.connect("mirev"), table, machine.cgroup);
        const ServiceManager::Process process{child.id, child.startTicks};

        const QList<ServiceManager::Weighed> planned = slowing.planned({process}, {});
        const ServiceManager::Scope scope{"app-render-1.scope", 250, manager.groupOf(below)};
        QCOMPARE(planned, (QList<ServiceManager::Weighed>{{process, scope}}));
        QVERIFY(manager.calls().isEmpty());
        QVERIFY(!slowing.holds(scope, child.id));
        QVERIFY(slowing.givenBack(scope));

        QCOMPARE(slowing.weigh(scope), ServiceManager::Answer::done);
        QCOMPARE(manager.calls().size(), 1);
        const UserManagerBus::Call weigh = manager.calls().first();
        QCOMPARE(weigh.method, QStringLiteral("SetUnitProperties"));
        QCOMPARE(weigh.unit, scope.unit);
        QVERIFY(weigh.runtime);   // nothing written to the user's unit files
        QCOMPARE(sent(weigh, "CPUWeight"), QStringLiteral("1"));
        QVERIFY(slowing.holds(scope, child.id));
        QVERIFY(!slowing.givenBack(scope));
        QVERIFY(!slowing.holds(ServiceManager::Scope{"app-other-2.scope", 250, {}}, child.id));
        QCOMPARE(table.cgroupPath(child.id), manager.groupOf(below));

        QCOMPARE(slowing.restore(scope), ServiceManager::Answer::done);
        const UserManagerBus::Call undo = manager.calls().last();
        QCOMPARE(undo.method, QStringLiteral("SetUnitProperties"));
        QCOMPARE(undo.unit, scope.unit);
        QVERIFY(undo.runtime);
        QCOMPARE(sent(undo, "CPUWeight"), QStringLiteral("250"));
        QVERIFY(!slowing.holds(scope, child.id));
        QVERIFY(slowing.givenBack(scope));
        QVERIFY(std::none_of(manager.calls().cbegin(), manager.calls().cend(),
                             [](const UserManagerBus::Call& c) { return c.method == QLatin1String("StartTransientUnit"); }));

        // Weighed otherwise since, it is not ours to set; gone with its processes, nothing is left.
        QVERIFY(slowing.weigh(scope) == ServiceManager::Answer::done);
        Fixtures::writeFile(machine.cgroup + manager.groupOf(below) + "/cpu.weight", "40\n");
        const qsizetype calls = manager.calls().size();
        QCOMPARE(slowing.restore(scope), ServiceManager::Answer::done);
        QCOMPARE(manager.calls().size(), calls);
        QVERIFY(QDir(machine.cgroup + manager.groupOf(below)).removeRecursively());
        QCOMPARE(slowing.restore(scope), ServiceManager::Answer::done);
        QVERIFY(slowing.givenBack(scope));
        QCOMPARE(manager.calls().size(), calls);
    }

    // Only a scope that holds nothing but the program (and the shell that started it) is weighed:
    // a service, a scope shared with another program, a scope with a group below it and another
    // manager's unit are left as they are, their processes never moved.
    void leversThatLeaveOtherUnitsAlone_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("beside");     // what else the unit holds: "", "starter", "other", "group"
        QTest::addColumn<bool>("weighed");
        QTest::newRow("an app's scope of its own") << "app.slice/app-render-1.scope" << "" << true;
        QTest::newRow("with the shell that started it") << "app.slice/vte-spawn-4a1.scope" << "starter" << true;
        QTest::newRow("a user service") << "app.slice/syncthing.service" << "" << false;
        QTest::newRow("a scope shared with another program") << "app.slice/app-terminal-7.scope" << "other" << false;
        QTest::newRow("a scope with a group below it") << "app.slice/app-flatpak-1.scope" << "group" << false;
        QTest::newRow("the manager's own") << "init.scope" << "" << false;
    }
    void leversThatLeaveOtherUnitsAlone()
    {
        QFETCH(QString, unit);
        QFETCH(QString, beside);
        QFETCH(bool, weighed);
        const Proc child = Children::mustStartSleeper();
        Machine machine;
        QVERIFY(machine.show(child.id));
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        UserManagerBus manager(bus.connect("manager"), group, machine.proc, machine.cgroup);
        QVERIFY(manager.start());
        manager.place(child.id, unit);
        QSet<int32_t> starters;
        if (beside == "starter") {
            manager.place(child.ppid, unit);
            starters.insert(child.ppid);
        } else if (beside == "other") {
            manager.place(int32_t(::getpid()), unit);
        } else if (beside == "group") {
            QDir().mkpath(machine.cgroup + manager.groupOf(unit) + "/app");
        }
        ProcessTable table(machine.proc);
        ServiceManager slowing(bus.connect("mirev"), table, machine.cgroup);
        const QList<ServiceManager::Weighed> planned = slowing.planned({{child.id, child.startTicks}}, starters);
        QCOMPARE(planned.size(), weighed ? 1 : 0);
        // Never a call that moves a process: the unit keeps what it holds.
        if (weighed)
            QCOMPARE(slowing.weigh(planned.first().scope), ServiceManager::Answer::done);
        for (const UserManagerBus::Call& call : manager.calls())
            QCOMPARE(call.method, QStringLiteral("SetUnitProperties"));
        QCOMPARE(table.cgroupPath(child.id), manager.groupOf(unit));
    }

    // What a call's answer says: refused, or not answered in time (then done all the same, later);
    // a manager that takes the call and weighs nothing is seen from the kernel's side.
    void whatTheManagerAnswers()
    {
        const Proc child = Children::mustStartSleeper();
        Machine machine;
        QVERIFY(machine.show(child.id));
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        UserManagerBus manager(bus.connect("manager"), group, machine.proc, machine.cgroup);
        QVERIFY(manager.start());
        const QString below = QStringLiteral("app.slice/app-render-1.scope");
        manager.place(child.id, below);
        ProcessTable table(machine.proc);
        ServiceManager slowing(bus.connect("mirev"), table, machine.cgroup, 300);
        const QList<ServiceManager::Weighed> planned = slowing.planned({{child.id, child.startTicks}}, {});
        QCOMPARE(planned.size(), 1);
        const ServiceManager::Scope scope = planned.first().scope;
        // A group without a weight of its own shares the default.
        QCOMPARE(scope.weight, ServiceManager::defaultWeight);

        manager.refuse = true;
        QCOMPARE(slowing.weigh(scope), ServiceManager::Answer::refused);
        QVERIFY(!slowing.holds(scope, child.id));
        manager.refuse = false;

        manager.moves = false;
        QCOMPARE(slowing.weigh(scope), ServiceManager::Answer::done);
        QVERIFY(!slowing.holds(scope, child.id));
        manager.moves = true;

        manager.answerAfterMs = 1000;
        QCOMPARE(slowing.weigh(scope), ServiceManager::Answer::unanswered);
        QVERIFY(!slowing.holds(scope, child.id));
        // Done late: the kernel shows it once the manager gets to it.
        QTRY_VERIFY(slowing.holds(scope, child.id));
        manager.answerAfterMs = 0;
        QCOMPARE(slowing.restore(scope), ServiceManager::Answer::done);
        QVERIFY(slowing.givenBack(scope));

        QCOMPARE(slowing.weigh(scope), ServiceManager::Answer::done);
        manager.leave();
        QCOMPARE(slowing.restore(scope), ServiceManager::Answer::absent);
        QVERIFY(!slowing.givenBack(scope));
    }
};

MIREV_TEST_MAIN(TestServiceManager)
#include "moc_UserManagerBus.cpp"
#include "tst_servicemanager.moc"
