// Tests of slowing a process through the user's service manager, against a stand-in manager on a
// private bus that moves a real child the way the kernel then shows it.
#include "Children.h"
#include "Fixtures.h"
#include "Platform/ServiceManager.h"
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

    void texts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("slice");
        QTest::newRow("an app's scope") << group + "/app.slice/app-gnome-render-4120.scope" << "app.slice";
        QTest::newRow("a nested slice") << group + "/app.slice/app-tools.slice/run-u12.scope" << "app-tools.slice";
        QTest::newRow("the session slice") << group + "/session.slice/pipewire.service" << "session.slice";
        QTest::newRow("right under the manager") << group + "/init.scope" << "";
        QTest::newRow("another manager's") << "/user.slice/user-1000.slice/session-3.scope" << "";
        QTest::newRow("a prefix is not below") << group + "x/app.slice/a.scope" << "";
    }
    void texts()
    {
        QFETCH(QString, path);
        QFETCH(QString, slice);
        QCOMPARE(ServiceManager::sliceOf(path, group), slice);
        QCOMPARE(ServiceManager::unitName({4120, 881234}), QStringLiteral("mirev-slow-4120-881234.scope"));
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
        ProcessTable table(machine.proc);
        ServiceManager slowing(bus.connect("mirev"), table, machine.cgroup);
        QCOMPARE(slowing.canWeigh(), weighs);
        QVERIFY(manager.calls().isEmpty());
        // Nothing is moved where it cannot weigh.
        if (!weighs)
            QCOMPARE(slowing.slow({{int32_t(::getpid()), 0}}), std::nullopt);
    }

    // The child goes into a scope of its own with the least weight, beside the group it was in;
    // the kernel's view says so; the undo gives the earlier weight back and the kernel says that too.
    // Slowed again, it keeps its scope.
    void slowsReadsBackAndGivesTheWeightBack()
    {
        const Proc child = Children::mustStartSleeper();
        Machine machine;
        QVERIFY(machine.show(child.id));
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        UserManagerBus manager(bus.connect("manager"), group, machine.proc, machine.cgroup);
        QVERIFY(manager.start());
        manager.place(child.id, QStringLiteral("app.slice/app-render-1.scope"), 250);
        ProcessTable table(machine.proc);
        ServiceManager slowing(bus.connect("mirev"), table, machine.cgroup);
        const ServiceManager::Process process{child.id, child.startTicks};

        const auto planned = slowing.planned({process});
        QVERIFY(planned);
        QVERIFY(manager.calls().isEmpty());
        const ServiceManager::Scope scope{ServiceManager::unitName(process), 250};
        QCOMPARE(planned->scope, scope);
        QCOMPARE(planned->processes, QList<ServiceManager::Process>{process});
        QVERIFY(!slowing.holds(scope, child.id));

        const auto slowed = slowing.slow({process});
        QCOMPARE(slowed, planned);
        QCOMPARE(manager.calls().size(), 1);
        const UserManagerBus::Call start = manager.calls().first();
        QCOMPARE(start.method, QStringLiteral("StartTransientUnit"));
        QCOMPARE(start.unit, scope.unit);
        QCOMPARE(start.mode, QStringLiteral("fail"));
        QCOMPARE(sent(start, "PIDs"), QString::number(child.id));
        QCOMPARE(sent(start, "CPUWeight"), QStringLiteral("1"));
        QCOMPARE(sent(start, "Slice"), QStringLiteral("app.slice"));
        QVERIFY(slowing.holds(scope, child.id));
        QVERIFY(!slowing.holds(ServiceManager::Scope{"mirev-slow-1-1.scope", 250}, child.id));

        QVERIFY(slowing.restore(scope));
        const UserManagerBus::Call undo = manager.calls().last();
        QCOMPARE(undo.method, QStringLiteral("SetUnitProperties"));
        QCOMPARE(undo.unit, scope.unit);
        QVERIFY(undo.runtime);   // nothing written to the user's unit files
        QCOMPARE(sent(undo, "CPUWeight"), QStringLiteral("250"));
        QVERIFY(!slowing.holds(scope, child.id));

        // Slowed again, the same scope takes the least weight; its undo gives back what it holds now.
        const auto again = slowing.slow({process});
        QVERIFY(again);
        QCOMPARE(again->scope, scope);
        QCOMPARE(manager.calls().last().method, QStringLiteral("SetUnitProperties"));
        QCOMPARE(sent(manager.calls().last(), "CPUWeight"), QStringLiteral("1"));
        QVERIFY(slowing.holds(scope, child.id));
    }

    // Only the processes still sampled, and under this manager, are moved; a refusal or a manager
    // that moves nothing leaves nothing said to hold.
    void whatItDoesNotMove()
    {
        const Proc a = Children::mustStartSleeper();
        const Proc b = Children::mustStartSleeper();
        const Proc c = Children::mustStartSleeper();
        Machine machine;
        for (const Proc& p : {a, b, c})
            QVERIFY(machine.show(p.id));
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        UserManagerBus manager(bus.connect("manager"), group, machine.proc, machine.cgroup);
        QVERIFY(manager.start());
        manager.place(a.id, QStringLiteral("app.slice/a.scope"));
        manager.place(b.id, QStringLiteral("app.slice/b.scope"));
        // c lies in a login session: the system's manager holds it.
        Fixtures::writeFile(machine.proc + QStringLiteral("/%1/cgroup").arg(c.id), "0::/user.slice/user-1000.slice/session-3.scope\n");
        ProcessTable table(machine.proc);
        ServiceManager slowing(bus.connect("mirev"), table, machine.cgroup);

        // b's pid no longer names the sampled process.
        const auto slowed = slowing.slow({{a.id, a.startTicks}, {b.id, b.startTicks + 1}, {c.id, c.startTicks}});
        QVERIFY(slowed);
        QCOMPARE(slowed->processes, (QList<ServiceManager::Process>{{a.id, a.startTicks}}));
        QCOMPARE(sent(manager.calls().last(), "PIDs"), QString::number(a.id));
        // An earlier group without a weight of its own shares the default.
        QCOMPARE(slowed->scope.weight, ServiceManager::defaultWeight);
        QCOMPARE(slowing.slow({{c.id, c.startTicks}}), std::nullopt);

        manager.refuse = true;
        QCOMPARE(slowing.slow({{b.id, b.startTicks}}), std::nullopt);
        QVERIFY(!slowing.restore(slowed->scope));
        manager.refuse = false;
        manager.moves = false;
        const auto notMoved = slowing.slow({{b.id, b.startTicks}});
        QVERIFY(notMoved);
        QVERIFY(!slowing.holds(notMoved->scope, b.id));
    }
};

MIREV_TEST_MAIN(TestServiceManager)
#include "tst_servicemanager.moc"
#include "moc_UserManagerBus.cpp"
