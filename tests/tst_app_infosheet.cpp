// Tests of the explanatory sheets: the page texts, routing, the keep action and following samples.
#include "App/Info/InfoPage.h"
#include "App/Info/InfoSheet.h"
#include "App/Info/InfoText.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/TreeView.h"
#include "App/Diagnosis/EvidenceSheet.h"
#include "App/Shell/MainWindow.h"
#include "Core/Base/Fmt.h"
#include "Core/Disk/DiskScanner.h"
#include "Core/Gate/KeepList.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/SystemStats.h"
#include "Fixtures.h"
#include "Platform/Base/Decimal.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Process/MachineStats.h"
#include "Platform/Self/AppInfo.h"
#include "TestSupport.h"
#include "support/ScriptedSampler.h"

#include <QApplication>
#include <QGlyphRun>
#include <QTextLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <memory>

using Fixtures::proc;
using K = InfoSheets::Kind;

namespace {

// The shift starts from a 64-bit one, so products such as 16 * gib (2 to the 34th) stay whole
// instead of overflowing a 32-bit int.
constexpr uint64_t mib = uint64_t(1) << 20;
constexpr uint64_t gib = uint64_t(1) << 30;

// Builds a finding whose title follows from its id and whose evidence text is fixed. The tests
// vary the id and the remedy, which are what routing and the keep action depend on here. Other
// fields keep their defaults.
Finding finding(const QString& id, Remedy remedy)
{
    Finding f;
    f.id = id;
    f.title = id + " title";
    f.evidence = "evidence";
    f.remedy = std::move(remedy);
    return f;
}

// Builds a session from the parts the sheets read. The members are given by hand and are not added
// to a snapshot's process list, so a test that needs both has to fill both.
AgentSession session(int32_t id, const QString& tool, bool alive, QList<Proc> members)
{
    AgentSession s;
    s.id = id;
    s.tool = tool;
    s.alive = alive;
    s.members = std::move(members);
    return s;
}

// One line the monitor logged, stored by the log service in Rig so that a test can check its kind
// and fields afterwards.
struct Logged {
    QString kind;
    QJsonObject fields;
};

// Joins a real Monitor to a scripted sampler, a Nav and at most one open sheet. A test feeds
// snapshots through the monitor and watches what the sheet makes of them, so the sheet gets its
// data by way of the monitor and not from the test directly.
struct Rig {
    Rig()
    {
        Monitor::Services s;
        s.sample = script.service();
        // The lambda holds the address of this rig, so the rig must stay where it was built for as
        // long as the monitor lives.
        s.log = [this](const QString& kind, const QJsonObject& fields) { lines.append({ kind, fields }); };
        monitor = std::make_unique<Monitor>(s);
    }
    // Queues the snapshot, asks the monitor for a sample and runs the event loop until it arrives,
    // for at most 10 seconds. Waiting for sampling() to end as well means the next feed doesn't
    // start while this sample is still running. Returns false on timeout, so callers wrap it in
    // QVERIFY.
    bool feed(const Snapshot& s)
    {
        script.push(s);
        monitor->refresh();
        return QTest::qWaitFor([&] { return monitor->snapshot() == s && !monitor->sampling(); }, 10000);
    }
    // Sets nav first, so that closing the sheet has an info to clear, which the tests then check.
    // The clock is fixed and the app's own pid is 999. The rig owns the returned sheet, and the
    // pointer is good until the next open() or the end of the rig.
    InfoSheet* open(const Info& info)
    {
        nav.setInfo(info);
        InfoSheet::Parts parts;
        parts.now = [] { return Fixtures::now; };
        parts.ownPid = 999;
        sheet = std::make_unique<InfoSheet>(info, monitor.get(), &nav, parts);
        return sheet.get();
    }

    // The order of these members matters, because they are destroyed from the last to the first:
    // the sheet goes before the monitor and nav it points to, and the monitor goes before the
    // lines and the script its services use.
    ScriptedSampler script;
    QList<Logged> lines;
    Nav nav;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<InfoSheet> sheet;
};

// Whether every glyph of the text, in the font or the fonts it falls back on, is a real one.
bool drawnWhole(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    // Glyphs exist only for lines that have been laid out, so the loop creates lines until the
    // text runs out. The very large width keeps the text from wrapping.
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(100000);
    layout.endLayout();
    // A text that needs fallback fonts gives several runs, one font to a run, so all of them are
    // walked. Glyph index 0 is the missing-glyph box in a font, and one such glyph fails the whole
    // text.
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return false;
    return true;
}

QStringList headings(const QList<InfoSection>& sections)
{
    QStringList list;
    for (const InfoSection& s : sections)
        list.append(s.heading);
    return list;
}

} // namespace

// Each private slot is a test that Qt Test finds by name, and a slot ending in _data supplies the
// rows for the test with the same name. The first tests check the text functions directly, the
// later ones drive live sheets through a Rig or a real window.
class TestInfoSheet : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each data row, so a keep list stored
    // by one test doesn't reach the next.
    void init() { UserDefaults::remove(QStringLiteral("keepRunning")); }

    void titles_data()
    {
        QTest::addColumn<Destination>("page");
        QTest::addColumn<QString>("title");
        // The number of sections the page must have. Other tests pick sections by index, such as
        // [7] on the diagnosis page with its 8, so adding or moving a section means changing those
        // indexes too.
        QTest::addColumn<int>("sections");
        QTest::newRow("diagnosis") << Destination::diagnosis << "How Mirev reads your " + PlatformWords::computer() << 8;
        QTest::newRow("sessions") << Destination::sessions << "About AI coding sessions" << 4;
        QTest::newRow("processes") << Destination::processes << "About programs" << 4;
        QTest::newRow("disk") << Destination::disk << "About the disk scan" << 3;
        QTest::newRow("history") << Destination::history << "About History" << 5;
        QTest::newRow("autopilot") << Destination::autopilot << "How Autopilot learns" << 3;
    }
    void titles()
    {
        QFETCH(Destination, page);
        QFETCH(QString, title);
        QFETCH(int, sections);
        QCOMPARE(InfoText::title(page), title);
        const QList<InfoSection> list = InfoText::sections(page, Fixtures::sampled(), 16 * gib, Thresholds(), 999);
        QCOMPARE(list.size(), sections);
        for (const InfoSection& s : list) {
            QVERIFY(!s.heading.isEmpty() && !s.body.isEmpty());
            // The match is case-sensitive, so "Mac" does not cover "macOS" and both are needed.
            // The last one is the sign of the Command key. A failure prints the offending body.
            QVERIFY2(!s.body.contains("Mac") && !s.body.contains("macOS") && !s.body.contains("\u2318"), qPrintable(s.body));
            // Every character is drawn from a font there is, never as the missing-glyph box.
            QVERIFY2(drawnWhole(s.heading, RVFont::rvLabel()), qPrintable(s.heading));
            QVERIFY2(drawnWhole(s.body, RVFont::rvCallout()), qPrintable(s.body));
        }
    }

    void pageTexts()
    {
        // The snapshot is empty and the memory size is 0, so these texts have to come out whole
        // without any sample.
        QCOMPARE(headings(InfoText::sections(Destination::processes, {}, 0, Thresholds())),
                 (QStringList{"Apps \u00B7 Left running \u00B7 Everything", "Safe to end?", "Quit and End", "Keep"}));
        QCOMPARE(InfoText::sections(Destination::processes, {}, 0, Thresholds())[2].body,
                 "Quit asks an app to close, like Ctrl+Q, so it can save your work. End stops a program and what it "
                 "started: a polite stop, then a forced one after 3 seconds.");
        QCOMPARE(InfoText::sections(Destination::history, {}, 0, Thresholds())[4].body,
                 "Mirev's own log on this computer, averaged per hour. Nothing leaves your computer.");
        QCOMPARE(headings(InfoText::sections(Destination::autopilot, {}, 0, Thresholds())),
                 (QStringList{"Learning, not acting yet (shadow mode)", "Would have been wrong (regret)", "Turning a rule on"}));
    }

    // The disk page and its sheet say the free-space limit in force, as the settings field holds it.
    void diskLimitFollowsTheSettings_data()
    {
        // Whole limits show no decimals, 12.5 keeps its one decimal, and 1000 appears without
        // grouping or an exponent.
        QTest::addColumn<double>("limit");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the default") << 15.0 << "15";
        QTest::newRow("set to 10") << 10.0 << "10";
        QTest::newRow("a half") << 12.5 << "12.5";
        QTest::newRow("large") << 1000.0 << "1000";
    }
    void diskLimitFollowsTheSettings()
    {
        QFETCH(double, limit);
        QFETCH(QString, shown);
        Thresholds t;
        t.diskFreeGB = limit;
        QCOMPARE(InfoText::sections(Destination::disk, {}, 0, t)[2].body,
                 "Mirev warns below " + shown + " GB free, your limit in Settings. A disk that low can fill up quickly, "
                 "and on a full disk Linux cannot write: updates, downloads and caches fail, and a program that is "
                 "saving can lose its work.");
    }

    // What the disk page says the scan looks at is what the scanner measures on this computer: the
    // caches that have a place here, in their folders, and build folders it knows; no Xcode folder.
    void diskNamesWhatTheScannerMeasures()
    {
        const QString body = InfoText::sections(Destination::disk, {}, 0, Thresholds())[0].body;
        // These are names of Xcode's build output. The comma after .build limits that match to an
        // entry in a list of folders.
        QVERIFY2(!body.contains("DerivedData") && !body.contains("Xcode") && !body.contains(".build,"), qPrintable(body));
        QVERIFY2(body.startsWith("Caches over 50 MB in ~/.cache, ~/.npm and ~/.cargo (pnpm, npm, npx, pip, Homebrew, "
                                 "cargo registry, Chrome, "), qPrintable(body));
        for (const DiskScanner::Cache& cache : DiskScanner::places().caches) {
            // The page names a cache without the word that ends its label. " cache" is 6
            // characters long, so a label "pip cache" is looked up as "pip".
            const QString name = cache.label.endsWith(" cache") ? cache.label.chopped(6) : cache.label;
            // The check works both ways: a cache with a path must be named, and one with an empty
            // path must not be. pip is the exception, expected with or without a path, because the
            // opening required above already names it.
            QCOMPARE(body.contains(name), !cache.path.isEmpty() || name == "pip");
        }
        // This goes one way only: a folder the text names must be known to the scanner, but the
        // scanner may know folders the text leaves out.
        for (const QString& folder : InfoText::namedBuildFolders()) {
            QVERIFY2(DiskScanner::buildDirs().contains(folder), qPrintable(folder));
            QVERIFY(body.contains(folder));
        }
    }

    void diagnosisLiveNumbers()
    {
        // The one process here is not pid 999, so the first list is built from a sample that lacks
        // the app itself. The last section then has no numbers for it.
        Snapshot s = Fixtures::sampled({}, { proc(1, 1, "/bin/x") });
        // 1.54 GB is chosen to show rounding to one decimal: the text below must say 1.5 GB.
        s.stats.swapUsedBytes = uint64_t(1.54 * double(gib));
        s.takenAt = QDateTime(QDate(2026, 12, 14), QTime(14, 3, 27), Qt::UTC);
        Proc self = proc(999, 1, "/usr/bin/mirev");
        self.footprintBytes = 87 * mib;
        // 0.25 is exact in binary and lies halfway between 0.2 and 0.3. The text must show 0.2%,
        // so a formatter that rounds halves up would fail here.
        self.cpuPercent = 0.25;
        QList<InfoSection> list = InfoText::sections(Destination::diagnosis, s, 16 * gib, Thresholds(), 999);
        // What the gate leaves running, true of End session as well: it ends a coding session after asking.
        QCOMPARE(list[2].heading, "Safety check (the Safety gate)");
        QCOMPARE(list[2].body, "Nothing is ended that is, or runs, a database, a build, an install, a terminal session "
                               "(tmux, screen), part of your desktop or of Linux, or Mirev itself; nothing working harder "
                               "than 5% CPU is ended without its own confirmation. An AI coding session is never part of "
                               "Free or of a card's button: it ends only when you end it yourself (End session\u2026, or "
                               "End in Processes), after a question that names it. A process that is not yours is never "
                               "ended.");
        QCOMPARE(list[3].heading, "The bars");
        QVERIFY(list[3].body.endsWith("The line is your 16 GB of memory."));
        QCOMPARE(list[4].body, "When apps need more than your 16 GB, Linux writes the rest to disk. Disk is much slower "
                               "than memory, so your computer slows. Right now: 1.5 GB.");
        QCOMPARE(list[6].body, "Space opens a selected card's details \u00B7 Ctrl+Backspace runs its button \u00B7 Ctrl+R "
                               "reads the computer again.");
        QCOMPARE(list[7].body, "Logs stay on this computer.");
        // With pid 999 now in the sample, the same section gains the app's memory, its CPU share
        // and the time of the sample, which is in UTC and so ends in Z.
        s.processes.append(self);
        list = InfoText::sections(Destination::diagnosis, s, 16 * gib, Thresholds(), 999);
        QCOMPARE(list[7].body, Fmt::mb(87 * mib) + " of memory, 0.2% CPU. Read at 14:03:27Z. Logs stay on this computer.");
    }

    // The swap figure is what the kernel reports: SwapTotal − SwapFree of meminfo, here and in a
    // made-up /proc with swap in use.
    void swapMatchesMeminfo()
    {
        // Samples the given proc folder, builds the diagnosis page from it and returns what
        // follows "Right now: ", which is 11 characters long. The result looks like "1.5 GB.".
        auto figure = [](const QString& procRoot) {
            Snapshot s = Fixtures::sampled();
            s.stats = SystemStatsSampler(MachineStats(procRoot)).sample();
            const QString body = InfoText::sections(Destination::diagnosis, s, 16 * gib, Thresholds(), 999)[4].body;
            return body.mid(body.lastIndexOf("Right now: ") + 11);
        };
        // Works the figure out again from the file itself, without the sampler. A file that can't
        // be opened gives an empty string, which can't match a figure ending in "GB.".
        auto expected = [](const QString& meminfo) {
            QFile f(meminfo);
            if (!f.open(QIODevice::ReadOnly))
                return QString();
            qint64 total = 0, free = 0;
            for (const QByteArray& line : f.readAll().split('\n')) {
                // The columns are padded with spaces. simplified() folds each run into one, so
                // that word 1 is the number.
                const QList<QByteArray> w = line.simplified().split(' ');
                if (w.size() >= 2 && w[0] == "SwapTotal:")
                    total = w[1].toLongLong();
                if (w.size() >= 2 && w[0] == "SwapFree:")
                    free = w[1].toLongLong();
            }
            // The file counts in kB of 1024 bytes, so dividing by 1024 twice gives GB. Without
            // swap both numbers are 0 and the figure is 0.0 GB.
            return Decimal::fixed1(double(total - free) / (1024.0 * 1024.0)) + " GB.";
        };
        QCOMPARE(figure("/proc"), expected("/proc/meminfo"));
        const QString root = TestSupport::path("proc-swap");
        // 8388604 - 6815740 = 1572864 kB, and 1572864 / 1048576 is exactly 1.5.
        Fixtures::writeFile(root + "/meminfo", "MemTotal:       16318480 kB\nMemAvailable:    8000000 kB\n"
                                               "SwapTotal:       8388604 kB\nSwapFree:        6815740 kB\n");
        QCOMPARE(figure(root), expected(root + "/meminfo"));
        // The literal guards against a mistake made the same way by the sampler and by expected(),
        // which the comparison above would let through.
        QCOMPARE(figure(root), "1.5 GB.");
    }

    void routing_data()
    {
        // An index into the infos list in routing(), so the rows here and the order of that list
        // must change together.
        QTest::addColumn<int>("which");
        QTest::addColumn<K>("kind");
        QTest::newRow("finding") << 0 << K::evidence;
        QTest::newRow("vanished finding") << 1 << K::alreadyGone;
        QTest::newRow("session") << 2 << K::session;
        QTest::newRow("ended session") << 3 << K::sessionEnded;
        QTest::newRow("page") << 4 << K::page;
        QTest::newRow("autopilot") << 5 << K::autopilot;
    }
    void routing()
    {
        QFETCH(int, which);
        QFETCH(K, kind);
        // The sample holds finding orphan:7 and session 40 and nothing else of either kind.
        // orphan:8 and session 41 therefore stand for things that have gone since the sheet was
        // asked for.
        Snapshot s = Fixtures::sampled({ finding("orphan:7", Remedy::killTrees({ 7 })) });
        s.sessions = { session(40, "claude", true, { proc(40, 1, "claude") }) };
        const QList<Info> infos{ Info::finding("orphan:7"), Info::finding("orphan:8"), Info::session(40),
                                 Info::session(41), Info::page(Destination::autopilot), Info::autopilot() };
        QCOMPARE(InfoSheets::route(infos[which], s), kind);
    }

    // A command to keep is offered when the id is of the orphan kind, the remedy ends exactly one
    // tree and that process is in the sample. Each of the other rows breaks one of these
    // conditions.
    void keepCommand_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<Remedy>("remedy");
        QTest::addColumn<QString>("command");   // empty: none
        QTest::newRow("orphan sampled") << "orphan:7" << Remedy::killTrees({ 7 }) << "/usr/bin/node server.js --port 3000";
        QTest::newRow("orphan exited") << "orphan:8" << Remedy::killTrees({ 8 }) << "";
        // Pid 9 is in the sample too, so it is the second tree that rules the command out and not
        // a missing process.
        QTest::newRow("two trees") << "orphan:7" << Remedy::killTrees({ 7, 9 }) << "";
        QTest::newRow("another kind") << "holder:node" << Remedy::killTrees({ 7 }) << "";
        QTest::newRow("quit") << "orphan:7" << Remedy::quitApp("node") << "";
        QTest::newRow("advice") << "orphan:7" << Remedy::advice("x") << "";
    }
    void keepCommand()
    {
        QFETCH(QString, id);
        QFETCH(Remedy, remedy);
        QFETCH(QString, command);
        const Snapshot s = Fixtures::sampled({}, { proc(7, 1, "/usr/bin/node server.js --port 3000"), proc(9, 1, "/bin/x") });
        const auto got = InfoSheets::keepCommand(finding(id, remedy), s);
        // "None" must be an empty optional. An optional holding an empty string would fail here.
        QCOMPARE(got, command.isEmpty() ? std::nullopt : std::optional<QString>(command));
    }

    void sessionTexts()
    {
        // The tool "claude" has a display name of its own, while "cursor" just gets a capital. The
        // group with id -1 gets a title without the word "session" at the end.
        QCOMPARE(InfoSheets::sessionTitle(session(1, "claude", true, {})), "Claude Code session");
        QCOMPARE(InfoSheets::sessionTitle(session(1, "cursor", true, {})), "Cursor session");
        QCOMPARE(InfoSheets::sessionTitle(session(-1, "ended sessions", false, {})), "Left behind by ended sessions");
        // The first letter may lie outside ASCII, and an empty name must come back empty.
        QCOMPARE(InfoSheets::capitalizedFirst("éa"), "Éa");
        QCOMPARE(InfoSheets::capitalizedFirst(""), "");
        Proc a = proc(50, 1, "/usr/bin/node a.js");
        a.footprintBytes = 100 * mib;
        Proc b = proc(51, 1, "/usr/bin/node b.js");
        b.footprintBytes = 28 * mib;
        // 90 minutes must read as 1 h, so the age is cut to whole hours and not rounded up to 2.
        // The other process keeps the start time from the fixture, which reads as 2 h.
        b.started = Fixtures::now.addSecs(-90 * 60);
        const AgentSession left = session(-1, "ended sessions", false, { a, b });
        // The memory in the line is the sum over the members: 100 + 28 = 128 MB.
        QCOMPARE(InfoSheets::sessionLine(left), "pid -1 \u00B7 2 processes \u00B7 " + Fmt::mb(128 * mib));
        const QList<TreeLine> lines = InfoSheets::sessionLines(left, Fixtures::sampled(), Fixtures::now);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], (TreeLine{ 51, 0, true, Classifier::group(b) + " \u00B7 pid 51 \u00B7 1 h", Fmt::mb(28 * mib) }));
        QCOMPARE(lines[0].label, Classifier::group(a) + " \u00B7 pid 50 \u00B7 2 h");

        // A live session's tree stops at 40 lines.
        QList<Proc> procs{ proc(60, 1, "claude") };
        // The root and its 60 children make 61 processes, so the limit of 40 lines really cuts the
        // tree.
        for (int i = 0; i < 60; ++i)
            procs.append(proc(100 + i, 60, "/bin/sleep 60"));
        const AgentSession live = session(60, "claude", true, procs);
        QCOMPARE(InfoSheets::sessionLines(live, Fixtures::sampled({}, procs), Fixtures::now).size(), 40);
    }

    void findingSheetKeepsAndFollows()
    {
        Rig rig;
        // The line is 214 characters long, 14 before the run of y. That is more than the 160 that
        // are logged, so the test can tell the stored command from the logged one.
        const QString command = "/usr/bin/node " + QString(200, QLatin1Char('y'));
        const Finding f = finding("orphan:7", Remedy::killTrees({ 7 }));
        QVERIFY(rig.feed(Fixtures::sampled({ f }, { proc(7, 1, command) })));
        InfoSheet* sheet = rig.open(Info::finding("orphan:7"));
        QCOMPARE(sheet->kind(), K::evidence);
        // Looks the button up from the current content on each call, because a sample can put
        // another view in the sheet. It gives null both when the view is of another kind and when
        // it has no button.
        auto keepButton = [sheet] {
            auto* evidence = qobject_cast<EvidenceSheet*>(sheet->content());
            return evidence ? evidence->keepButton() : nullptr;
        };
        QPushButton* keep = keepButton();
        QVERIFY(keep);
        QCOMPARE(keep->text(), "Keep this one running");

        // The process exits, the finding stays: no keep button.
        QVERIFY(rig.feed(Fixtures::sampled({ f }, {})));
        QCOMPARE(sheet->kind(), K::evidence);
        // Shows that the evidence view is still there, so the null from keepButton() below means a
        // missing button and not a missing view.
        QVERIFY(qobject_cast<EvidenceSheet*>(sheet->content()));
        QVERIFY(!keepButton());
        // The finding leaves: "Already gone".
        QVERIFY(rig.feed(Fixtures::sampled()));
        QCOMPARE(sheet->kind(), K::alreadyGone);
        auto* page = qobject_cast<InfoPage*>(sheet->content());
        QVERIFY(page);
        QCOMPARE(page->title(), "Already gone");
        QCOMPARE(page->sections(), (QList<InfoSection>{ { {}, "This one ended or changed since you opened it." } }));

        // Back with its process: keep stores the whole line, logs 160 characters, samples, closes.
        QVERIFY(rig.feed(Fixtures::sampled({ f }, { proc(7, 1, command) })));
        // Fetched again because the sheet showed another view in between, and the first pointer
        // may no longer be good.
        keep = keepButton();
        QVERIFY(keep);
        // Counted before the click, so that the wait at the end sees a sample the click caused and
        // not an earlier one.
        const int calls = rig.script.calls();
        keep->click();
        QVERIFY(KeepList::commands().contains(command));
        QCOMPARE(rig.lines.last().kind, "keep");
        QCOMPARE(rig.lines.last().fields, (QJsonObject{ { "cmd", command.left(160) } }));
        // The sheet closes by clearing nav. This is checked at once, while the new sample below is
        // waited for because it may start later.
        QCOMPARE(rig.nav.info(), std::nullopt);
        QTRY_VERIFY(rig.script.calls() > calls);
    }

    void sessionSheetFollows()
    {
        Rig rig;
        const Proc root = proc(40, 1, "claude");
        const Proc kid = proc(41, 40, "/usr/bin/node mcp.js");
        Snapshot s = Fixtures::sampled({}, { root, kid });
        s.sessions = { session(40, "claude", true, { root, kid }) };
        QVERIFY(rig.feed(s));
        InfoSheet* sheet = rig.open(Info::session(40));
        QCOMPARE(sheet->kind(), K::session);
        QCOMPARE(sheet->findChild<QLabel*>("session.title")->text(), "Claude Code session");
        QCOMPARE(sheet->findChild<TreeView*>("session.tree")->lines().size(), 2);
        QVERIFY(sheet->findChild<QLabel*>("session.line")->text().contains("2 processes"));

        // A child of the first child, so the tree grows by a level below pid 41. The process is
        // added to the sample as well as to the session, to keep the two in agreement.
        const Proc more = proc(42, 41, "/bin/sleep 60");
        s.processes.append(more);
        s.sessions = { session(40, "claude", true, { root, kid, more }) };
        QVERIFY(rig.feed(s));
        QCOMPARE(sheet->kind(), K::session);
        QCOMPARE(sheet->findChild<TreeView*>("session.tree")->lines().size(), 3);
        QVERIFY(sheet->findChild<QLabel*>("session.line")->text().contains("3 processes"));

        // This sample has no sessions, so the open sheet must change to the ended page by itself,
        // without being opened again.
        QVERIFY(rig.feed(Fixtures::sampled()));
        QCOMPARE(sheet->kind(), K::sessionEnded);
        QCOMPARE(qobject_cast<InfoPage*>(sheet->content())->title(), "Session ended");
        qobject_cast<InfoPage*>(sheet->content())->closeButton()->click();
        QCOMPARE(rig.nav.info(), std::nullopt);
    }

    void pageSheetLiveNumbers()
    {
        Rig rig;
        Snapshot s = Fixtures::sampled();
        s.stats.swapUsedBytes = 2 * gib;
        QVERIFY(rig.feed(s));
        InfoSheet* sheet = rig.open(Info::page(Destination::diagnosis));
        // The pointer is used again after the second sample. That works because a page sheet
        // changes the texts of its view and keeps the widget, unlike a finding sheet whose finding
        // has left.
        auto* page = qobject_cast<InfoPage*>(sheet->content());
        QVERIFY(page);
        QVERIFY(page->sections()[4].body.endsWith("Right now: 2.0 GB."));
        s.stats.swapUsedBytes = 3 * gib;
        QVERIFY(rig.feed(s));
        QCOMPARE(sheet->content(), page);   // updated in place
        QVERIFY(page->sections()[4].body.endsWith("Right now: 3.0 GB."));
    }

    // In the window, the diagnosis sheet shows its text when opened and after every sample, whose
    // live numbers change its bodies, and stands wholly on the screen.
    void diagnosisSheetHoldsItsText()
    {
        Rig rig;
        Snapshot s = Fixtures::sampled();
        s.stats.swapUsedBytes = gib;
        QVERIFY(rig.feed(s));
        // Declared after the rig, so the window and its sheet are destroyed before the nav and the
        // monitor they use.
        MainWindow window(&rig.nav);
        window.setSheets([&](const Info& info) { return new InfoSheet(info, rig.monitor.get(), &rig.nav); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        rig.nav.setInfo(Info::page(Destination::diagnosis));
        QTRY_VERIFY(window.sheet() && window.sheet()->isVisible());
        auto* page = window.sheet()->findChild<InfoPage*>();
        QVERIFY(page);
        // The text counts as shown when the scroll area has height, at least two bodies are on
        // view and the first of them is the page's current first body. This catches a page that
        // holds its sections but draws them empty.
        auto showsText = [page] {
            const QStringList shown = page->shownBodies();
            return page->scrollHeight() > 0 && shown.size() >= 2 && shown.first() == page->sections().first().body;
        };
        QTRY_VERIFY(showsText());
        // The first sample had 1 GB of swap, so starting at 2 makes each round a real change of
        // the text.
        for (int swap = 2; swap <= 4; ++swap) {
            s.stats.swapUsedBytes = uint64_t(swap) * gib;
            QVERIFY(rig.feed(s));
            QVERIFY(page->sections()[4].body.endsWith(QStringLiteral("Right now: %1.0 GB.").arg(swap)));
            // Retried, because the layout may settle some turns of the event loop after the sample
            // has arrived.
            QTRY_VERIFY(showsText());
        }
        // The available area leaves out panels and docks, and the frame geometry includes the
        // window's border and title bar, so both count in the check.
        const QRect available = window.sheet()->screen()->availableGeometry();
        QVERIFY(available.contains(window.sheet()->frameGeometry()));
    }

    void autopilotRoutesToItsOwnView()
    {
        Rig rig;
        rig.nav.setInfo(Info::autopilot());
        // The sheet is built here and not with rig.open(), which has no way to pass an autopilot
        // factory.
        InfoSheet::Parts parts;
        bool built = false;
        std::function<void()> closing;
        parts.autopilot = [&](std::function<void()> close) {
            built = true;
            // The close function is kept and called after the sheet is built, as a button in the
            // view would do it. Nav was set above, so the call has something to clear.
            closing = close;
            return new QWidget;
        };
        InfoSheet sheet(Info::autopilot(), rig.monitor.get(), &rig.nav, parts);
        QVERIFY(built);
        QCOMPARE(sheet.kind(), K::autopilot);
        closing();
        QCOMPARE(rig.nav.info(), std::nullopt);
    }

    // In the main window the sheet opens on nav.info and Escape closes it.
    void escapeClosesTheWindowsSheet()
    {
        Rig rig;
        MainWindow window(&rig.nav);
        window.setSheets([&](const Info& info) { return new InfoSheet(info, rig.monitor.get(), &rig.nav); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        rig.nav.setInfo(Info::page(Destination::processes));
        QTRY_VERIFY(window.sheet());
        QVERIFY(window.sheet()->findChild<InfoSheet*>());
        // The key is sent once the sheet is the active modal widget. Sent earlier, it could arrive
        // before the sheet is ready to take it.
        QTRY_VERIFY(QApplication::activeModalWidget() == window.sheet());
        QTest::keyClick(window.sheet(), Qt::Key_Escape);
        // Two waits: Escape must clear nav, and the window must then let go of its sheet.
        QTRY_COMPARE(rig.nav.info(), std::nullopt);
        QTRY_VERIFY(!window.sheet());
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the .moc file has to be included below
// it. Without that the test's meta-object code would be missing at link time.
MIREV_TEST_WIDGETS_MAIN(TestInfoSheet)
#include "tst_app_infosheet.moc"
