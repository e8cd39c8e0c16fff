/*
 * Checks the exact wording that Plain gives to findings, evidence lines and loose text. Most slots
 * come in pairs: the one ending in _data fills a table, and its namesake runs once per row and
 * compares the result with the row's expected column. The sentence rows all meet the same
 * snapshot, with two live sessions and one dead, and a face that carries just a name and the row's
 * age. The locale is fixed before any of them runs. Where several wordings could apply, the rows
 * also pin which one wins.
 */
#include "App/Design/Plain.h"
#include "FindingFixtures.h"
#include "TestSupport.h"

#include <QLocale>

using namespace FindingFixtures;
using Fixtures::proc;

namespace {

// A face with only the fields the sentences read.
CardFace face(const QString& name, std::optional<double> age)
{
    // Everything but the name and age stays at its default, so a wording that came to read another
    // field of the face would show up as a changed sentence.
    CardFace f{Finding(), Snapshot()};
    f.name = name;
    f.age = age;
    return f;
}

AgentSession session(int32_t id, bool alive)
{
    AgentSession s;
    s.id = id;
    s.alive = alive;
    return s;
}

} // namespace

class TestPlain : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all other slots. Numbers written through the default locale would otherwise
    // follow the machine's settings, and "4.5 GB" could come out with a comma.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void name_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("leftovers") << "leftovers" << "Leftovers from AI tools";
        QTest::newRow("sessions") << "sessions" << "AI coding sessions";
        QTest::newRow("thrash") << "thrash" << "Memory spilling to disk";
        QTest::newRow("disk") << "disk" << "Disk almost full";
        QTest::newRow("indexing") << "indexing" << "File indexing";
        // The kind is matched by the prefix before the colon; the number after it does not reach
        // the name.
        QTest::newRow("automation") << "automation:4120" << "Hidden browser window";
        QTest::newRow("orphan: the face's") << "orphan:4120" << "face name";
        // "disk" is matched as a whole id, unlike "automation:", so with a suffix it falls through
        // to the face's name.
        QTest::newRow("bare kind is not a prefix") << "disk:x" << "face name";
        QTest::newRow("app") << "app:Zed" << "face name";
    }
    void name()
    {
        QFETCH(QString, id);
        // The remedy is the same for every row, since the name depends on the id and the face
        // alone.
        QTEST(Plain::name(finding(id, Remedy::scanDisk()), face("face name", {})), "name");
    }

    void sentence_data()
    {
        QTest::addColumn<Finding>("finding");
        QTest::addColumn<double>("age"); // -1: none
        QTest::addColumn<QString>("sentence");

        // 10,859 seconds: the 59 over three hours must be dropped, giving "3 h".
        const double threeHours = 3 * 3600 + 59;
        QTest::newRow("leftovers") << finding("leftovers", Remedy::killTrees({1})) << -1.0
                                   << "Left behind by coding sessions that have ended.";
        QTest::newRow("sessions") << finding("sessions", Remedy::advice("")) << -1.0
                                  << "2 running at once, each holding memory.";
        QTest::newRow("thrash") << finding("thrash", Remedy::advice("")) << -1.0
                                << "Your computer is writing memory to disk, which slows it.";
        QTest::newRow("disk") << finding("disk", Remedy::scanDisk()) << -1.0
                              << "A full disk stops programs from saving. Look for files to delete.";
        QTest::newRow("indexing") << finding("indexing", Remedy::advice("")) << -1.0
                                  << "Busy after big changes. It stops on its own.";
        QTest::newRow("automation with age") << finding("automation:1", Remedy::killTrees({1})) << threeHours
                                             << "A tool opened it 3 h ago. It can block your own browser.";
        QTest::newRow("automation without") << finding("automation:1", Remedy::killTrees({1})) << -1.0
                                            << "A tool opened it. It can block your own browser.";
        // 176,400 seconds are two days and an hour; the hour is left out.
        QTest::newRow("database") << finding("db:5", Remedy::advice("")) << 2 * 86400.0 + 3600
                                  << "A database left running 2 days. Stop it yourself.";
        // 2,459 seconds come to 40 minutes, with the odd 59 seconds cut off, not rounded up to 41.
        QTest::newRow("orphan") << finding("orphan:5", Remedy::killTrees({5})) << 40 * 60.0 + 59
                                << "Left running 40 min with no terminal or window.";
        QTest::newRow("orphan, no age") << finding("orphan:5", Remedy::killTrees({5})) << -1.0
                                        << "Left running with no terminal or window.";
        Finding busyOrphan = finding("orphan:5", Remedy::killTrees({5}));
        // A caution takes the place of the orphan's usual sentence, so the two hours given as its
        // age go unmentioned.
        busyOrphan.caution = "node is actively working (30% CPU)";
        QTest::newRow("busy orphan never shows its age") << busyOrphan << 7200.0
                                                         << "Still busy, so it asks before ending.";
        QTest::newRow("hog") << finding("hog:5", Remedy::killTrees({5})) << 7200.0
                             << "Working the processor hard without a break.";
        Finding protectedHog = finding("hog:5", Remedy::advice(""));
        // With a reason never to end it, the hog's sentence changes from a complaint to an
        // explanation.
        protectedHog.neverReason = "a build (cc1plus)";
        QTest::newRow("protected hog") << protectedHog << 7200.0 << "Working hard on something it should finish.";
        Finding keptHog = protectedHog;
        // The user's own wish to keep it outranks the other protection: the same hog now reads as
        // kept.
        keptHog.neverReason = Diagnoser::keptReason();
        QTest::newRow("kept hog") << keptHog << 7200.0 << "You asked Mirev to keep this running.";
        Finding keptSessions = finding("sessions", Remedy::advice(""));
        // The kept reason is looked at before the kind, so a sessions finding loses its count of
        // running sessions.
        keptSessions.neverReason = Diagnoser::keptReason();
        QTest::newRow("kept, whatever the kind") << keptSessions << -1.0 << "You asked Mirev to keep this running.";
        QTest::newRow("vm") << finding("vm:Docker", Remedy::advice("")) << 7200.0
                            << "A virtual machine keeps its memory even when idle.";
        QTest::newRow("browser") << finding("browser:Safari", Remedy::quitApp("Safari")) << 3 * 86400.0
                                 << "Open 3 days. Quitting gives back about half.";
        // A kind with no sentence of its own shows the finding's title as it is, without adding a
        // full stop.
        QTest::newRow("app: the title") << finding("app:Zed", Remedy::quitApp("Zed"), 0, "Zed holds 2 GB") << -1.0
                                        << "Zed holds 2 GB";
        QTest::newRow("bare kind not a prefix") << finding("disk:x", Remedy::scanDisk(), 0, "Some title") << -1.0
                                                << "Some title";

        // The memory holders.
        const QString grew = "Slack grew from 1.2 GB to 4.5 GB in 12 min";
        // The growth is read out of the title: "from 1.2 GB to 4.5 GB" shortens to "1.2 → 4.5 GB",
        // naming the unit once. The closing words follow the remedy, "Quitting" for quitApp and
        // "Ending" for killTrees.
        QTest::newRow("holder growing, quit") << finding("holder:Slack", Remedy::quitApp("Slack"), 0, grew) << -1.0
                                              << "Grew 1.2 → 4.5 GB in 12 min. Quitting it gives it all back.";
        QTest::newRow("holder growing, end") << finding("holder:Slack", Remedy::killTrees({5}), 0, grew) << -1.0
                                             << "Grew 1.2 → 4.5 GB in 12 min. Ending it gives it all back.";
        // A title without a starting figure gives "Grew to" and no arrow.
        QTest::newRow("holder growing from small")
            << finding("holder:Slack", Remedy::quitApp("Slack"), 0, "Slack grew to 4.5 GB in 3 min") << -1.0
            << "Grew to 4.5 GB in 3 min. Quitting it gives it all back.";
        QTest::newRow("holder not growing") << finding("holder:Slack", Remedy::quitApp("Slack"), 0, "Slack holds 4.5 GB")
                                            << -1.0 << "Holds a large share of your memory right now.";
        // Evidence that opens with "extension host" changes the advice to restarting the
        // extensions, and its "3rd time this hour" becomes the middle sentence. The amount must
        // read 3.3 GB, as in the evidence; 3300 divided by 1024 would read 3.2.
        QTest::newRow("extension host")
            << finding("holder:Code", Remedy::killTrees({5}), uint64_t(3300) * MiB, "Code grew from 1.2 GB to 4.5 GB in 12 min",
                       "extension host · 3.3 GB · 3rd time this hour")
            << -1.0
            << "Grew 1.2 → 4.5 GB in 12 min. The 3rd time this hour: an extension is leaking. Restarting its "
               "extensions gives back 3.3 GB. Your windows stay open.";
        // With neither growth in the title nor a repeat in the evidence, those two sentences drop
        // out and the restart advice stands alone.
        QTest::newRow("extension host, nothing else")
            << finding("holder:Code", Remedy::killTrees({5}), uint64_t(1500) * MiB, "Code holds 4.5 GB",
                       "extension host · 1.5 GB")
            << -1.0 << "Restarting its extensions gives back 1.5 GB. Your windows stay open.";
    }
    void sentence()
    {
        QFETCH(Finding, finding);
        QFETCH(double, age);
        Snapshot s;
        // Three sessions, one of them dead, so that "2 running at once" fails if every entry were
        // counted.
        s.sessions = {session(1, true), session(2, true), session(-1, false)};
        // The table cannot leave a cell out, so -1 stands for no age and becomes an empty optional
        // here.
        const CardFace f = face("x", age < 0 ? std::nullopt : std::optional<double>(age));
        QTEST(Plain::sentence(finding, f, s), "sentence");
    }

    void noLiveSessions()
    {
        QCOMPARE(Plain::sentence(finding("sessions", Remedy::advice("")), face("x", {}), Snapshot()),
                 QString("0 running at once, each holding memory."));
    }

    void sentenceCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("blanks around") << "  ok  " << "Ok.";
        QTest::newRow("exclamation") << "done!" << "Done!";
        QTest::newRow("question") << "why?" << "Why?";
        QTest::newRow("full stop kept") << "fine." << "Fine.";
        // Nothing is left after trimming, and then no lone full stop is added.
        QTest::newRow("blanks only") << "   " << "";
        QTest::newRow("empty") << "" << "";
        // Trimming covers no-break and wide spaces as well as tabs and plain blanks.
        QTest::newRow("tabs and no-break spaces") << "\t\u00A0idle\u2003\t" << "Idle.";
        // A line break is not trimmed and does not count as an end mark, so the full stop lands
        // after it.
        QTest::newRow("line break kept at the end") << "idle\n" << "Idle\n.";
        // The line break is the first character and has no capital, so the letter behind it stays
        // small.
        QTest::newRow("line break kept at the start") << "\nidle" << "\nidle.";
        QTest::newRow("digit first") << "3 procs" << "3 procs.";
        // The capital of this letter is two letters long, so the text grows by one.
        QTest::newRow("sharp s widens") << "ßig" << "SSig.";
        // The first character takes two UTF-16 units; capitalising one unit alone would leave it
        // unchanged.
        QTest::newRow("outside the basic plane") << "\U00010428x" << "\U00010400x.";
    }
    void sentenceCase()
    {
        QFETCH(QString, text);
        QTEST(Plain::sentenceCase(text), "result");
    }

    void evidenceItem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("session line") << "claude pid 4120: 5 procs, 830 MB" << "Claude Code (pid 4120): 5 processes, 830 MB";
        QTest::newRow("plural") << "12 procs" << "12 processes";
        QTest::newRow("singular unchanged") << "1 proc" << "1 proc";
        // The word has to end after "procs"; a longer word that starts with it is left alone.
        QTest::newRow("word goes on") << "12 procsx" << "12 procsx";
        QTest::newRow("every match") << "node · 3 procs · 2 procs" << "node · 3 processes · 2 processes";
        // Only the process count is reworded here: the "pid" form is rewritten for claude and kept
        // for another tool.
        QTest::newRow("other tool") << "codex pid 9: 2 procs" << "codex pid 9: 2 processes";
        QTest::newRow("every colon") << "claude pid 1: a: b" << "Claude Code (pid 1): a): b";
    }
    void evidenceItem()
    {
        QFETCH(QString, text);
        QTEST(Plain::evidenceItem(text), "result");
    }
};

MIREV_TEST_MAIN(TestPlain)
#include "tst_app_plain.moc"
