/*
 * Checks the wording shown for a sample: the headline, the line under it, the calm state, the
 * button labels, the evidence rows and the mark of a finding. The cases are tables: a slot ending
 * in _data fills the rows, and Qt Test runs the slot of the same name once per row, so the two
 * names and the column names must stay in step. Each run builds its findings and processes by
 * hand, puts them into a Snapshot and compares the returned text word for word. Nothing is sampled
 * from the machine, and a change of wording has to be made here as well.
 */
#include "App/Design/Words.h"
#include "Core/Process/Programs.h"
#include "FindingFixtures.h"
#include "TestSupport.h"

using namespace FindingFixtures;
using Fixtures::proc;

// The class has no members, so no row depends on another or on the order they run in. What a row
// needs is in its columns or in the processes its test slot builds.
class TestWords : public QObject {
    Q_OBJECT
private slots:
    void headline_data()
    {
        QTest::addColumn<QList<Finding>>("findings");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("quit"); // the offered finding's id, empty for none

        // The gains are picked for the choice between findings: Safari and Xcode tie at 2 GiB,
        // Slack is above them at 3 GiB, and Firefox gains nothing.
        const Finding freeable = finding("orphan:10", Remedy::killTrees({10}), 500 * MiB);
        const Finding safari = finding("browser:Safari", Remedy::quitApp("Safari"), 2 * GiB);
        const Finding xcode = finding("holder:Xcode", Remedy::quitApp("Xcode"), 2 * GiB);
        const Finding bigger = finding("holder:Slack", Remedy::quitApp("Slack"), 3 * GiB);
        const Finding nothing = finding("browser:Firefox", Remedy::quitApp("Firefox"), 0);
        // Same remedy and gain as the freeable finding; the caution alone takes it out of what can
        // be freed, so the headline falls back to the apps to quit.
        Finding busy = freeable;
        busy.caution = "node is actively working (40% CPU)";

        QTest::newRow("nothing found") << QList<Finding>{} << "you can free" << "";
        // One freeable finding is enough to drop the quit wording, even though Safari comes first
        // and would give back 2 GiB against 500 MiB.
        QTest::newRow("freeable hides the quit") << QList<Finding>{safari, freeable} << "you can free" << "";
        QTest::newRow("equal gains: the first") << QList<Finding>{safari, xcode} << "if you quit Safari and Xcode"
                                                << "browser:Safari";
        // The names keep the order of the findings, while the offer goes by gain: Slack is named
        // second but offered, as its 3 GiB beat the 2 GiB of the other two. On a tie, as in the
        // row above, the earlier finding is offered.
        QTest::newRow("largest gain offered") << QList<Finding>{safari, bigger, xcode}
                                              << "if you quit Safari and Slack and Xcode" << "holder:Slack";
        QTest::newRow("zero gain neither named nor offered") << QList<Finding>{nothing, xcode} << "if you quit Xcode"
                                                             << "holder:Xcode";
        QTest::newRow("only zero gain") << QList<Finding>{nothing} << "you can free" << "";
        QTest::newRow("a busy tree is not freeable") << QList<Finding>{busy, safari} << "if you quit Safari"
                                                     << "browser:Safari";
    }
    void headline()
    {
        QFETCH(QList<Finding>, findings);
        QFETCH(QString, label);
        QFETCH(QString, quit);
        const Words::Headline h = Words::headline(snapshot({}, findings));
        QCOMPARE(h.label, label);
        // An absent offer is compared as an empty id, which is how the table writes "none".
        QCOMPARE(h.quit ? h.quit->id : QString(), quit);
    }

    void gapLine_data()
    {
        QTest::addColumn<QList<Finding>>("findings");
        QTest::addColumn<QString>("line");
        const Finding freeable = finding("orphan:10", Remedy::killTrees({10}), 500 * MiB);
        const Finding safari = finding("browser:Safari", Remedy::quitApp("Safari"), 2 * GiB);
        const Finding zero = finding("browser:Firefox", Remedy::quitApp("Firefox"), 0);
        QTest::newRow("nothing") << QList<Finding>{} << "Nothing is safe to end in one click.";
        // Unlike the headline, this line also names an app whose gain is zero, and it joins the
        // names with a comma instead of "and".
        QTest::newRow("quit only") << QList<Finding>{safari, zero} << "Quit Safari, Firefox yourself to get it back.";
        QTest::newRow("freeable only") << QList<Finding>{freeable} << "Only what is safe. You confirm first.";
        QTest::newRow("freeable and quit") << QList<Finding>{freeable, safari}
                                           << "Only what is safe. Quit Safari yourself for the rest.";
    }
    void gapLine()
    {
        QFETCH(QList<Finding>, findings);
        QFETCH(QString, line);
        QCOMPARE(Words::gapLine(snapshot({}, findings)), line);
    }

    void calm_data()
    {
        // The sums are set around this size: 10 + 6 GiB fill it exactly, 12 + 6 GiB exceed it by 2
        // GiB. The expected figures count 1000 MiB to the GB, so 10 GiB, which is 10240 MiB, reads
        // 10.2 GB and 12 GiB reads 12.3 GB.
        const uint64_t ram = 16 * GiB;
        QTest::addColumn<QStringList>("breaches");
        QTest::addColumn<QList<uint64_t>>("footprints"); // one app group per footprint
        QTest::addColumn<uint64_t>("ram");
        QTest::addColumn<bool>("fine");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        const QString fine = "Your computer is fine";
        const QString tight = "Nothing is safe to end right now";
        // The calm title needs only one of two things: no breach, as here with 8 GiB held, or
        // nothing held, as in the next row despite its breach.
        QTest::newRow("no breaches but memory held") << QStringList{} << QList<uint64_t>{8 * GiB} << ram << true << fine
                                                     << "Nothing to free.";
        QTest::newRow("breaches, nothing held") << QStringList{"swap"} << QList<uint64_t>{} << ram << true << fine
                                                << "Nothing to free.";
        // The boundary: what is held equals the installed memory, so nothing counts as spilled and
        // the line says only that memory is tight.
        QTest::newRow("held exactly ram") << QStringList{"swap"} << QList<uint64_t>{10 * GiB, 6 * GiB} << ram << false
                                          << tight << "Memory is tight. app0 holds 10.2 GB.";
        // One byte over the boundary already changes the sentence, although the amount rounds to
        // 0.0 GB: the choice is made on bytes, not on the rounded figure.
        QTest::newRow("one byte spilled") << QStringList{"swap"} << QList<uint64_t>{10 * GiB, 6 * GiB + 1} << ram
                                          << false << tight << "0.0 GB is spilled to disk. app0 holds 10.2 GB.";
        QTest::newRow("spilled") << QStringList{"swap"} << QList<uint64_t>{12 * GiB, 6 * GiB} << ram << false << tight
                                 << "2.0 GB is spilled to disk. app0 holds 12.3 GB.";
        // With the installed memory unreadable every group is large enough and the rest is hidden.
        QTest::newRow("ram unreadable") << QStringList{"swap"} << QList<uint64_t>{GiB} << uint64_t(0) << false << tight
                                        << "1.0 GB is spilled to disk. app0 holds 1.0 GB.";
        // The words follow the breaches there are: no memory words without a memory breach.
        QTest::newRow("only load") << QStringList{"load 21"} << QList<uint64_t>{10 * GiB, 6 * GiB} << ram << false
                                   << tight << "The processors are busy: load 21.";
        // 18 GiB held against 16 GiB would read as 2.0 GB spilled, but the only breach is load, so
        // neither the spill nor the holder is mentioned.
        QTest::newRow("only load, more held than ram") << QStringList{"load 21"} << QList<uint64_t>{12 * GiB, 6 * GiB}
                                                       << ram << false << tight << "The processors are busy: load 21.";
        // The breach text is reused in the sentence: the leading "disk" is dropped and "9 GB free"
        // kept, while a load breach is quoted whole.
        QTest::newRow("only disk") << QStringList{"disk 9 GB free"} << QList<uint64_t>{GiB} << ram << false << tight
                                   << "The disk is nearly full: 9 GB free.";
        // With both kinds of breach the memory sentences come first and the load sentence follows.
        QTest::newRow("memory free and load") << QStringList{"memory free 3%", "load 21"}
                                              << QList<uint64_t>{10 * GiB, 6 * GiB} << ram << false << tight
                                              << "Memory is tight. app0 holds 10.2 GB. The processors are busy: load 21.";
        QTest::newRow("swapping out") << QStringList{"swapping out 40 MB/s"} << QList<uint64_t>{10 * GiB} << ram << false
                                      << tight << "Memory is tight. app0 holds 10.2 GB.";
    }
    void calm()
    {
        QFETCH(QStringList, breaches);
        QFETCH(QList<uint64_t>, footprints);
        QFETCH(uint64_t, ram);
        QList<Proc> procs;
        // Each footprint becomes a process with its own program path and init as its parent, so
        // each forms its own group. The index gives the name: app0 is the first footprint, which
        // is also the largest in each row that has one.
        for (int i = 0; i < footprints.size(); ++i)
            procs << sized(proc(100 + i, 1, QStringLiteral("/usr/bin/app%1").arg(i)), footprints[i]);
        Snapshot s = snapshot(procs);
        s.breaches = breaches;
        const Words::Calm c = Words::calm(s, ram);
        // QTEST compares with the column of that name in the current row, so these three columns
        // need no QFETCH.
        QTEST(c.fine, "fine");
        QTEST(c.title, "title");
        QTEST(c.line, "line");
    }

    void calmWithoutSegments()
    {
        // Another user's group never gets a segment of its own: the rest is the first segment.
        Proc other = sized(proc(5, 1, "/usr/sbin/daemon"), 4 * GiB);
        other.uid = Fixtures::other();
        Snapshot s = snapshot({other});
        s.breaches = {"memory"};
        // 4 GiB is 4096 MiB and reads 4.1 GB. It is well below the 16 GiB passed in, so the line
        // speaks of tight memory and not of a spill.
        QCOMPARE(Words::calm(s, 16 * GiB).line, QString("Memory is tight. Everything else holds 4.1 GB."));
    }

    void remedyLabel_data()
    {
        QTest::addColumn<Finding>("finding");
        QTest::addColumn<QString>("label"); // empty: no button
        QTest::newRow("one pid, one process") << finding("orphan:10", Remedy::killTrees({10})) << "End…";
        // The number counts processes, not the pids in the remedy: 20 is the parent of 21, which
        // is the parent of 22, so one pid gives 3. A count of one is left out of the label.
        QTest::newRow("one pid, tree of 3") << finding("orphan:20", Remedy::killTrees({20})) << "End 3…";
        // A pid that is not in the sample still counts as one process, so two missing pids give 2.
        QTest::newRow("two pids missing") << finding("leftovers", Remedy::killTrees({998, 999})) << "End 2…";
        QTest::newRow("no pids") << finding("leftovers", Remedy::killTrees({})) << "End…";
        // Each pid's tree is counted on its own and the counts are added: 3 for pid 20 and 2 for
        // pid 21 give 5, although 21 and 22 lie in both trees.
        QTest::newRow("overlapping trees counted twice") << finding("leftovers", Remedy::killTrees({20, 21})) << "End 5…";
        // This row and the next share the id and the remedy. The evidence text decides: "extension
        // host" turns the label into a restart, "renderer" leaves the plain count.
        QTest::newRow("extension host") << finding("holder:Code", Remedy::killTrees({20}), 0, "",
                                                   "extension host · 2 GB")
                                        << "Restart…";
        QTest::newRow("holder ending trees") << finding("holder:Code", Remedy::killTrees({20}), 0, "", "renderer")
                                             << "End 3…";
        QTest::newRow("quit") << finding("browser:Safari", Remedy::quitApp("Safari")) << "Quit…";
        QTest::newRow("advice") << finding("vm:Docker", Remedy::advice("Stop it.")) << "";
        QTest::newRow("disk") << finding("disk", Remedy::scanDisk()) << "";
    }
    void remedyLabel()
    {
        QFETCH(Finding, finding);
        const Snapshot s = snapshot({proc(10, 1, "/usr/bin/a"), proc(20, 1, "/usr/bin/b"), proc(21, 20, "/usr/bin/c"),
                                     proc(22, 21, "/usr/bin/d")});
        QFETCH(QString, label);
        // No label means no button; it is compared as an empty string, as the advice and disk rows
        // expect.
        QCOMPARE(Words::remedyLabel(finding, s).value_or(QString()), label);
    }

    void evidence_data()
    {
        QTest::addColumn<Finding>("finding");
        QTest::addColumn<QStringList>("rows"); // "label|text"

        // Said of the trees of the sample below: node (10) alone, chrome (4120) with five helpers.
        const QString what = " a database, a build, an install, a coding session, a terminal session, part of the "
                             "desktop or the system, or Mirev";
        // A tree of one process is spoken of as "It"; a larger one gets its size and "None of".
        // Both sentences share the list of protected kinds, so a change to that list is made once.
        const QString safeText = "It is not" + what + ", and it is not working hard (the caution line is 5% CPU).";
        const QString safeTreeText = "None of the 6 processes in its tree is" + what
            + ", and none is working hard (the caution line is 5% CPU).";
        const QString howEnds = "How it ends|start time re-checked · TERM · 3 s · KILL · survivors named";

        // The plain case, which fixes the order of the rows: who started it, the tree, why it may
        // be ended, how it ends. A finding without startedBy has no first row.
        Finding orphan = finding("orphan:10", Remedy::killTrees({10}), MiB, "node has run 3 h", "node · 1 proc");
        orphan.startedBy = "a terminal";
        QTest::newRow("safe tree") << orphan
                                   << QStringList{"Started by|a terminal", "Tree|node · 1 proc",
                                                  "Why the safety check allows it|" + safeText, howEnds};

        // A caution replaces the safety row with "Why it asks first". The caution has no full stop
        // of its own; the row adds it before going on.
        Finding busy = finding("hog:10", Remedy::killTrees({10}), 0, "", "cc1plus · 99% CPU");
        busy.caution = "cc1plus is actively working (99% CPU)";
        QTest::newRow("caution") << busy
                                 << QStringList{"Tree|cc1plus · 99% CPU",
                                                "Why it asks first|cc1plus is actively working (99% CPU). It may lose "
                                                "that work, so it gets its own confirmation and is never part of Free.",
                                                howEnds};

        // A kept finding carries advice instead of trees to end. Its detail is therefore labelled
        // "Evidence" instead of "Tree", and the advice takes the place of the row on how it ends.
        Finding kept = finding("orphan:10", Remedy::advice("Remove it from Settings › Kept running to let Free end it "
                                                           "again."),
                               0, "", "node");
        kept.neverReason = Diagnoser::keptReason();
        QTest::newRow("kept") << kept
                              << QStringList{"Evidence|node",
                                             "Why it stays|on your Keep list — you asked Mirev to leave it running. "
                                             "Mirev never ends it from a button.",
                                             "What to do|Remove it from Settings › Kept running to let Free end it again."};

        Finding never = finding("hog:10", Remedy::killTrees({10}), 0, "", "postgres");
        never.neverReason = "a database server (postgres)";
        // The lambda sets the caution on a copy. With both reasons present the never reason wins
        // and "busy" appears in no row, yet the row on how it ends stays, since the remedy still
        // names a tree.
        QTest::newRow("never, even with a caution")
            << [&] { Finding f = never; f.caution = "busy"; return f; }()
            << QStringList{"Tree|postgres",
                           "Why it stays|a database server (postgres). Mirev never ends it from a button.", howEnds};

        QTest::newRow("quit") << finding("browser:Safari", Remedy::quitApp("Safari"), GiB, "", "Safari · 12 tabs")
                              << QStringList{"Evidence|Safari · 12 tabs",
                                             "Why the safety check allows it|Quit is the gentle remedy: Safari gets the "
                                             "request and can ask you about unsaved work, so it is per app and never "
                                             "part of Free.",
                                             "How it ends|asks Safari to quit · waits up to 30 s · reports a refusal"};

        QTest::newRow("scan disk") << finding("disk", Remedy::scanDisk(), 0, "", "3 GB free")
                                   << QStringList{"Evidence|3 GB free",
                                                  "Why no button|This cause is yours to change; ending something would "
                                                  "not fix it.",
                                                  "What to do|Scan in Disk; what it finds moves to the Trash"};

        // The profile row takes the browser's name from the title, the part between "A hidden
        // automation" and "from". The tree is the six Chrome processes built in the test slot.
        Finding automation = finding("automation:4120", Remedy::killTrees({4120}), GiB,
                                     "A hidden automation Google Chrome from playwright has run 3 h", "chrome · 6 procs");
        automation.startedBy = "playwright";
        QTest::newRow("automation profile")
            << automation
            << QStringList{"Started by|playwright",
                           "Profile|temporary — an automation instance, not your Google Chrome", "Tree|chrome · 6 procs",
                           "Why the safety check allows it|" + safeTreeText, howEnds};

        // Only the title differs: it has no "from", so there is no name to take and the profile
        // row is left out. The starter comes from startedBy and stays.
        Finding unmatched = automation;
        unmatched.title = "A hidden automation browser has run 3 h";
        QTest::newRow("automation without from")
            << unmatched
            << QStringList{"Started by|playwright", "Tree|chrome · 6 procs",
                           "Why the safety check allows it|" + safeTreeText, howEnds};

        // A safe finding whose tree now holds a running agent says so instead.
        QTest::newRow("tree holding an agent")
            << finding("orphan:30", Remedy::killTrees({30}), MiB, "", "bash")
            << QStringList{"Tree|bash",
                           "Why the safety check allows it|Not now: its tree holds a coding session (claude, pid 31), "
                           "so Mirev leaves it running.",
                           howEnds};
        // Pid 77 is not among the processes below, so there is no tree to judge and the row says
        // that nothing of it runs any more.
        QTest::newRow("gone") << finding("orphan:77", Remedy::killTrees({77}), MiB, "", "x")
                              << QStringList{"Tree|x", "Why the safety check allows it|Nothing of it runs any more.",
                                             howEnds};
    }
    void evidence()
    {
        QFETCH(Finding, finding);
        QFETCH(QStringList, rows);
        QStringList got;
        QList<Proc> procs{proc(10, 1, "node /home/a/x.js"), proc(4120, 1, "/opt/google/chrome/chrome --user-data-dir=/tmp/p"),
                          proc(30, 1, "-bash", "bash"), proc(31, 30, "/home/a/.local/bin/claude")};
        // Five helpers under 4120 make the tree of 6 that the safe tree text counts; changing
        // their number means changing that text.
        for (int32_t helper = 4121; helper <= 4125; ++helper)
            procs.append(proc(helper, 4120, "/opt/google/chrome/chrome --type=renderer"));
        for (const Words::EvidenceRow& row : Words::evidence(finding, snapshot(procs, {})))
            got << row.label + "|" + row.text;
        // The lists are compared whole, so a missing, extra or moved row fails as well as a wrong
        // word.
        QCOMPARE(got, rows);
    }

    // A kept program reads "kept" wherever its verdict is shown: its own processes on the keep
    // list, or one in its tree the gate stopped at for it.
    void markWord_data()
    {
        QTest::addColumn<QString>("neverReason");   // empty: none
        QTest::addColumn<QString>("word");          // empty: the tone's own
        QTest::newRow("on the keep list") << Diagnoser::keptReason() << "kept";
        // The reason from the gate has the program and pid appended, so it has to be recognised
        // without matching the whole text.
        QTest::newRow("kept in its tree") << Programs::keptReason() + " (node, pid 4)" << "kept";
        QTest::newRow("a database") << "a database (postgres, pid 9)" << "";
        QTest::newRow("a coding session") << "a coding session (claude, pid 31)" << "coding session";
        QTest::newRow("nothing stops it") << "" << "";
    }
    void markWord()
    {
        QFETCH(QString, neverReason);
        QFETCH(QString, word);
        Finding f;
        f.id = "orphan:4";
        // An empty column leaves the reason unset; assigning an empty text would not be the same
        // as having no reason.
        if (!neverReason.isEmpty())
            f.neverReason = neverReason;
        QCOMPARE(Words::markWord(f).value_or(QString()), word);
        // The two calls must agree: kept is true exactly for the rows whose word is "kept", and
        // false for a coding session, which has a word of its own.
        QCOMPARE(Words::kept(f), word == "kept");
    }
};

// The .moc include that follows must stay after the class: Q_OBJECT is used in a source file here,
// and without the generated code the test does not link.
MIREV_TEST_MAIN(TestWords)
#include "tst_app_words.moc"
