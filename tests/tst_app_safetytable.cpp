// What Mirev may end, over real process trees: each tree adopted by a stand-in user manager (or, for
// the zombie, held by a parent that never reaps it), sampled and diagnosed with an orphan age of 0,
// then asked through the gate's every door alike: check, verdicts, the processes page's Apps and
// Everything rows, and Free.
#include "App/Processes/ProcRow.h"
#include "App/Processes/RemedyBar.h"
#include "Core/Monitor.h"
#include "Core/ProcessTree.h"
#include "Core/Safety.h"
#include "Core/Snapshot.h"
#include "Children.h"
#include "Fixtures.h"
#include "TestSupport.h"
#include "UserManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

namespace {

QString bin(const QString& name)
{
    return TestSupport::path("table/bin/" + name);
}

// A copy of a system program under the name a row needs (its folders made).
QString as(const QString& from, const QString& name)
{
    return copyProgram(from, bin(name));
}

const Proc* named(const QList<Proc>& list, const QString& name)
{
    const auto it = std::find_if(list.cbegin(), list.cend(), [&](const Proc& p) { return p.name == name; });
    return it == list.cend() ? nullptr : &*it;
}

// "{name}" in a text replaced by the pid of the process of that name.
QString withPids(QString text, const QList<Proc>& list)
{
    static const QRegularExpression braces(QStringLiteral("\\{([^}]+)\\}"));
    for (QRegularExpressionMatchIterator it = braces.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (const Proc* p = named(list, m.captured(1)))
            text.replace(m.captured(0), QString::number(p->id));
    }
    return text;
}

QString kindWord(Verdict::Kind kind)
{
    const char* kinds[] = {"caution", "never", "safe"};
    return QString::fromLatin1(kinds[int(kind)]);
}

QString shown(const Verdict& v)
{
    return v.text.isEmpty() ? kindWord(v.kind) : kindWord(v.kind) + ": " + v.text;
}

QString shown(const ProcRow& row)
{
    return Tones::rawValue(row.tone) + (row.word ? " " + *row.word : QString());
}

} // namespace

class TestSafetyTable : public QObject {
    Q_OBJECT
private slots:
    void gateOverRealTrees_data()
    {
        QTest::addColumn<QList<QStringList>>("programs");   // adopted by the stand-in manager
        QTest::addColumn<QStringList>("held");              // started by the test, never reaped inside
        QTest::addColumn<QStringList>("present");           // the processes to wait for, once they ran exec
        QTest::addColumn<QString>("target");                // the process every door is asked about
        QTest::addColumn<bool>("kept");                     // the target's command on the keep list
        QTest::addColumn<QString>("verdict");               // check and verdicts alike
        QTest::addColumn<QString>("apps");                  // the Apps row of the target's group
        QTest::addColumn<QString>("everything");            // the Everything row: tone, word, End
        QTest::addColumn<bool>("freed");                    // in what Free ends

        const QString sh = "/bin/sh";
        const QString sleep = "/bin/sleep";
        const QString tmux = as(sh, "tmux"), bash = as(sh, "bash"), claude = as(sh, "claude");
        const QString mcp = as(sleep, "mcp-server");
        QTest::newRow("a live session's MCP child")
            << QList<QStringList>{{tmux, "-c", bash + " -c '" + claude + " -c \"" + mcp + " 600; :\"; :'; :"}}
            << QStringList() << QStringList{"tmux", "bash", "claude", "mcp-server"} << "mcp-server" << false << "caution: part of a coding session (claude, pid {claude})"
            << "never coding session" << "caution coding session · End asks" << false;

        const QString node = as(sh, "node");
        const QString gemini = bin("lib/gemini");
        Fixtures::writeFile(gemini, (as(sleep, "gemini-worker") + " 600\n:\n").toUtf8());
        QTest::newRow("an interpreter-run agent")
            << QList<QStringList>{{node, gemini}} << QStringList() << QStringList{"node", "gemini-worker"} << "node" << false
            << "never: a coding session (node, pid {node})" << "never coding session"
            << "never coding session · no End" << false;

        QTest::newRow("a musl codex")
            << QList<QStringList>{{as(sleep, "@openai/codex/bin/codex-x86_64-unknown-linux-musl"), "600"}} << QStringList()
            << QStringList{"codex-x86_64-unknown-linux-musl"} << "codex-x86_64-unknown-linux-musl" << false
            << "never: a coding session (codex-x86_64-unknown-linux-musl, pid {codex-x86_64-unknown-linux-musl})"
            << "never coding session" << "never coding session · no End" << false;

        QTest::newRow("emacs -daemon")
            << QList<QStringList>{{as(sh, "emacs"), "-c", as(sleep, "emacs-worker") + " 600; :", "-daemon"}} << QStringList()
            << QStringList{"emacs", "emacs-worker"} << "emacs" << false << "never: an editor session (emacs, pid {emacs})" << "never editor session"
            << "never editor session · no End" << false;

        QTest::newRow("a setsid'd qemu-system-x86_64")
            << QList<QStringList>{{as(sleep, "qemu-system-x86_64"), "600"}} << QStringList() << QStringList{"qemu-system-x86_64"} << "qemu-system-x86_64" << false
            << "never: a virtual machine (qemu-system-x86_64, pid {qemu-system-x86_64})" << "never virtual machine"
            << "never virtual machine · no End" << false;

        QTest::newRow("cc1plus under make")
            << QList<QStringList>{{as(sh, "make"), "-c", as(sleep, "cc1plus") + " 600; :"}} << QStringList() << QStringList{"make", "cc1plus"} << "make"
            << false << "never: a build in progress (make, pid {make})" << "never build" << "never build · no End" << false;

        QTest::newRow("apt-get")
            << QList<QStringList>{{as(sleep, "apt-get"), "600"}} << QStringList() << QStringList{"apt-get"} << "apt-get" << false
            << "never: an install or update in progress (apt-get, pid {apt-get})" << "never install"
            << "never install · no End" << false;

        QTest::newRow("a second Mirev")
            << QList<QStringList>{{as(sleep, "mirev"), "600"}} << QStringList() << QStringList{"mirev"} << "mirev" << false
            << "never: Mirev itself (mirev, pid {mirev})" << "never Mirev" << "never Mirev · no End" << false;

        QTest::newRow("a kept program")
            << QList<QStringList>{{as(sleep, "stubborn"), "600"}} << QStringList() << QStringList{"stubborn"} << "stubborn" << true
            << "never: kept — you asked; remove it from Kept running in Settings to end it (stubborn, pid {stubborn})"
            << "never kept" << "never kept · no End" << false;

        // The shell runs the zombie's parent in its place; the parent, a sleep, never reaps.
        QTest::newRow("a zombie")
            << QList<QStringList>() << QStringList{sh, "-c", as(sleep, "zombie") + " 0 & exec " + as(sleep, "unreaping") + " 600"}
            << QStringList{"unreaping", "zombie"} << "zombie" << false << "never: it has already ended (zombie, pid {zombie})" << "never ended"
            << "never ended · no End" << false;

        QTest::newRow("a harness with its own Xvfb and bus")
            << QList<QStringList>{{as(sh, "harness"), "-c",
                                   as(sleep, "Xvfb") + " 600 & " + as(sleep, "dbus-daemon") + " 600 & wait"}}
            << QStringList() << QStringList{"harness", "Xvfb", "dbus-daemon"} << "harness" << false << "safe" << "safe" << "safe · End" << true;

        QTest::newRow("an agent binary re-parented to the user manager")
            << QList<QStringList>{{as(sleep, "share/claude/versions/2.0.14"), "600"}} << QStringList() << QStringList{"2.0.14"} << "2.0.14" << false
            << "safe" << "safe" << "safe · End" << true;
    }

    void gateOverRealTrees()
    {
        QFETCH(QList<QStringList>, programs);
        QFETCH(QStringList, held);
        QFETCH(QStringList, present);
        QFETCH(QString, target);
        QFETCH(bool, kept);
        QFETCH(QString, verdict);
        QFETCH(QString, apps);
        QFETCH(QString, everything);
        QFETCH(bool, freed);

        // The trees and the processes inside them, once every one has run exec.
        std::optional<FakeUserManager> manager;
        QList<int32_t> roots;
        if (!programs.isEmpty()) {
            manager.emplace(programs);
            QVERIFY(manager->started());
            roots.append(manager->manager().id);
        }
        if (!held.isEmpty()) {
            const pid_t pid = Children::spawn(held.first(), held.mid(1));
            QVERIFY(pid > 0);
            roots.append(int32_t(pid));
        }
        QList<Proc> sample;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            QList<Proc> list = Children::sample();
            sample.clear();
            for (int32_t root : roots)
                sample += ProcessTree::tree(root, manager && root == manager->manager().id
                                                      ? underInit(list, root)
                                                      : list);
            const bool all = std::all_of(present.cbegin(), present.cend(), [&](const QString& name) {
                return named(sample, name) != nullptr;
            });
            const bool settled = std::none_of(sample.cbegin(), sample.cend(), [&](const Proc& q) {
                return q.command.isEmpty() && q.name != target;
            });
            // The zombie once the sample itself read it exited.
            const Proc* p = named(sample, target);
            if (all && settled && (held.isEmpty() || (p && p->exited)))
                break;
            QThread::msleep(10);
        }
        const Proc* t = named(sample, target);
        QVERIFY2(t, qPrintable(target));
        const int32_t pid = t->id;
        const QString command = t->command;

        const SystemStats stats = Fixtures::stats(50);
        Thresholds thresholds;
        thresholds.orphanMinHours = 0;
        QSet<int32_t> managed;
        if (manager)
            managed.insert(manager->manager().id);
        const QSet<QString> keep = kept ? QSet<QString>{command} : QSet<QString>{};
        const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(7200);
        const Snapshot s = Monitor::build(sample, stats, managed, thresholds, uint64_t(16) << 30, keep, Trend(), now);

        // The gate's doors.
        const Programs::Sample known(s.processes, keep);
        const Verdict checked = Safety::check(known.tree(pid), known);
        const Verdict each = Safety::verdicts({pid}, s.processes, keep).value(pid);

        QString appsRow = "none";
        for (const AppGroup& g : s.groups)
            if (std::any_of(g.processes.cbegin(), g.processes.cend(), [&](const Proc& p) { return p.id == pid; })) {
                const QList<ProcRow> rows = ProcRows::rows(s, ProcRows::Scope::apps, {}, now, {}, keep);
                const qsizetype at = ProcRows::indexOf(rows, "app:" + g.id);
                appsRow = at < 0 ? "missing" : shown(rows.at(at));
            }
        const QList<ProcRow> all = ProcRows::rows(s, ProcRows::Scope::all, {}, now, {}, keep);
        const qsizetype at = ProcRows::indexOf(all, "pid:" + QString::number(pid));
        QString everythingRow = "missing";
        if (at >= 0) {
            const ProcRow& row = all.at(at);
            const QList<RemedyButton> buttons = RemedyBar::buttons(row, s);
            const auto end = std::find_if(buttons.cbegin(), buttons.cend(),
                                          [](const RemedyButton& b) { return b.kind == RemedyButton::Kind::end; });
            QString endWord = "no End";
            if (end != buttons.cend() && end->enabled)
                endWord = row.tone == Tone::caution ? "End asks" : "End";
            everythingRow = shown(row) + " · " + endWord;
        }
        bool inFree = false;
        for (const Finding& f : s.freeable())
            for (int32_t root : f.remedy.pids)
                for (const Proc& p : ProcessTree::tree(root, s.processes))
                    inFree = inFree || p.id == pid;

        qInfo().noquote() << shown(checked) << "|" << shown(each) << "| Apps:"
                          << appsRow << "| Everything:" << everythingRow << "| Free:" << (inFree ? "yes" : "no");

        QCOMPARE(shown(checked), withPids(verdict, s.processes));
        QCOMPARE(shown(each), withPids(verdict, s.processes));
        QCOMPARE(appsRow, apps);
        QCOMPARE(everythingRow, everything);
        QCOMPARE(inFree, freed);
    }

    void cleanup() { Children::endAll(); }
};

MIREV_TEST_WIDGETS_MAIN(TestSafetyTable)
#include "tst_app_safetytable.moc"
