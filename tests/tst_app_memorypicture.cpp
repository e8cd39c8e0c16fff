/*
 * Checks how a snapshot of processes and findings is turned into the segments of a memory bar and
 * its one-line summary. A test builds processes with app(), attaches findings, constructs a
 * MemoryPicture from the snapshot, the RAM size and a limit on top apps, then reads its segments
 * and totals. The expected segment order is top apps, apps known only from a quit finding,
 * leftovers that Free ends, and last the rest. Several tests then take after(), the picture once
 * Free and the quits are done, and compare it with the first. Sizes sit at or near the thresholds,
 * so changing one number can move a process into another segment.
 */
#include "App/Design/MemoryPicture.h"
#include "FindingFixtures.h"
#include "TestSupport.h"

#include <QLocale>

#include <limits>

using namespace FindingFixtures;
using Fixtures::proc;

namespace {

// The thresholds below follow from this value. One percent is 171,798,691 bytes, about 164 MiB,
// and ram / 50 is 343,597,383 bytes, about 328 MiB.
constexpr uint64_t ram = 16 * GiB;

// Keeps the order of the segments, so a comparison with this list checks where each segment stands
// as well as which ones exist.
QStringList ids(const MemoryPicture& picture)
{
    QStringList list;
    for (const MemoryPicture::Segment& s : picture.segments)
        list << s.id;
    return list;
}

// The result points into the picture's own list, so it is valid only while that picture lives
// unchanged. An id without a segment gives nullptr.
const MemoryPicture::Segment* segment(const MemoryPicture& picture, const QString& id)
{
    for (const MemoryPicture::Segment& s : picture.segments) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

// The name becomes the last part of the command path, and the tests expect the segment to carry
// it. Processes given the same name, such as the two "tool" ones in tallies(), therefore fall into
// one group.
Proc app(int32_t pid, const QString& name, uint64_t bytes, int32_t ppid = 1)
{
    return sized(proc(pid, ppid, "/usr/bin/" + name), bytes);
}

} // namespace

class TestMemoryPicture : public QObject {
    Q_OBJECT
private slots:
    // The summaries are compared as whole strings, with "0.0" and "1,024" in them, so the decimal
    // point and the digit grouping must not depend on the machine's locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // With nothing sampled the summary still has its Free part, at 0 MB, but no part about
    // quitting.
    void empty()
    {
        const MemoryPicture p(Snapshot(), ram, 6);
        QVERIFY(p.segments.isEmpty());
        QCOMPARE(p.held(), 0u);
        QCOMPARE(p.freeBytes(), 0u);
        QCOMPARE(p.quitBytes(), 0u);
        QVERIFY(p.quitApps().isEmpty());
        QCOMPARE(p.summary(), QString("Apps hold 0.0 GB of 16 GB RAM; 0\u00A0MB ends with Free."));
        QVERIFY(p.after().segments.isEmpty());
    }

    // The bound is strict and uses whole-number division: 171,798,691 bytes get no segment,
    // 171,798,692 do.
    void topAppsAboveOnePercent_data()
    {
        QTest::addColumn<uint64_t>("bytes");
        QTest::addColumn<bool>("own");
        QTest::newRow("exactly ram / 100") << ram / 100 << false;
        QTest::newRow("one byte more") << ram / 100 + 1 << true;
    }
    void topAppsAboveOnePercent()
    {
        QFETCH(uint64_t, bytes);
        QFETCH(bool, own);
        // The large app keeps the small one's memory below the rest's lower bound out of sight.
        const MemoryPicture p(snapshot({app(10, "big", 4 * GiB), app(11, "small", bytes)}), ram, 6);
        QCOMPARE(ids(p), own ? QStringList({"big", "small"}) : QStringList({"big"}));
        QCOMPARE(p.segments.first().label, QString("big"));
        QVERIFY(p.segments.first().icon.has_value());
    }

    // The rest shows only strictly between ram / 50 and 4 × ram, so both exact bounds are rows
    // that expect nothing. In these rows ram is the 16 GiB constant, while in restBounds() the
    // fetched column of the same name hides it.
    void restBounds_data()
    {
        QTest::addColumn<uint64_t>("ram");
        QTest::addColumn<uint64_t>("rest");
        QTest::addColumn<bool>("shown");
        QTest::newRow("exactly ram / 50") << ram << ram / 50 << false;
        QTest::newRow("just above ram / 50") << ram << ram / 50 + 1 << true;
        QTest::newRow("just below 4 × ram") << ram << 4 * ram - 1 << true;
        QTest::newRow("exactly 4 × ram") << ram << 4 * ram << false;
        QTest::newRow("ram unreadable") << uint64_t(0) << GiB << false;
        // 4 × ram is beyond the range here, so every rest is below it.
        QTest::newRow("ram beyond a quarter of the range") << std::numeric_limits<uint64_t>::max() / 2
                                                            << std::numeric_limits<uint64_t>::max() / 2 << true;
    }
    void restBounds()
    {
        QFETCH(uint64_t, ram);
        QFETCH(uint64_t, rest);
        QFETCH(bool, shown);
        // No top apps: every byte is in the rest.
        const MemoryPicture p(snapshot({app(10, "a", rest)}), ram, 0);
        QCOMPARE(ids(p), shown ? QStringList{"rest"} : QStringList{});
        if (shown) {
            QCOMPARE(p.segments.first().label, QString("Everything else"));
            QCOMPARE(p.segments.first().bytes, rest);
            QVERIFY(!p.segments.first().icon);
        }
    }

    // A process of another user is not named even when it is the largest. Its 8 GiB still count,
    // and they make up the whole rest here because the editor has its own segment.
    void otherUsersOnlyInTheRest()
    {
        Proc root = app(10, "dockerd", 8 * GiB);
        root.uid = Fixtures::other();
        const MemoryPicture p(snapshot({root, app(11, "editor", 2 * GiB)}), ram, 6);
        QCOMPARE(ids(p), QStringList({"editor", "rest"}));
        QCOMPARE(p.segments.last().bytes, 8 * GiB);
    }

    // Bracketed groups do not use up places among the top apps.
    void otherUsersTakeNoTopPlace()
    {
        Proc root = app(10, "dockerd", 8 * GiB);
        root.uid = Fixtures::other();
        // With a limit of 1, the editor takes the only place although dockerd is larger. The
        // shell's 1 GiB then joins the 8 GiB of dockerd in the rest.
        const MemoryPicture p(snapshot({root, app(11, "editor", 2 * GiB), app(12, "shell", GiB)}), ram, 1);
        QCOMPARE(ids(p), QStringList({"editor", "rest"}));
    }

    // One picture with every way a finding can count. Helper and the two "tool" processes, 70 MiB
    // together, stay under one percent of RAM, so the browser is the only top app. The advice and
    // the disk scan leave no segment, amount or id, although their gains are among the largest.
    void tallies()
    {
        QList<Proc> procs{app(10, "browser", 6 * GiB), app(11, "helper", 50 * MiB), app(12, "tool", 40 * MiB),
                          app(13, "tool", 30 * MiB)};
        Finding busy = finding("hog:10", Remedy::killTrees({10}), GiB);
        // The caution is what keeps this finding out of Free: its id is listed in the browser's
        // segment, but its 1 GiB is not in freeBytes.
        busy.caution = "browser is actively working (80% CPU)";
        const QList<Finding> findings{
            finding("orphan:12", Remedy::killTrees({12}), 40 * MiB),
            busy,
            finding("orphan:999", Remedy::killTrees({999}), 20 * MiB),     // vanished
            finding("orphan:13", Remedy::killTrees({13}), 30 * MiB),
            finding("leftovers", Remedy::killTrees({}), 10 * MiB),          // no pids
            finding("holder:Zed", Remedy::quitApp("Zed"), 300 * MiB),
            finding("browser:browser", Remedy::quitApp("browser"), 3 * GiB),
            finding("holder:Atom", Remedy::quitApp("Atom"), 100 * MiB),
            finding("orphan:11", Remedy::killTrees({11}), 0),               // no gain: not even its id
            finding("vm:Docker", Remedy::advice("Stop it."), 2 * GiB),
            finding("disk", Remedy::scanDisk(), 5 * GiB),
        };
        const MemoryPicture p(snapshot(procs, findings), ram, 6);

        // Quit-only apps follow the top apps in the order their findings came; the 20 MiB of the
        // 20 MiB outside every segment are below the rest's lower bound.
        QCOMPARE(ids(p), QStringList({"browser", "Zed", "Atom", "leftovers"}));

        const MemoryPicture::Segment& browser = p.segments[0];
        QCOMPARE(browser.freeBytes, 0u);
        QCOMPARE(browser.quitBytes, 3 * GiB);
        QCOMPARE(browser.findingIDs, QStringList({"hog:10", "browser:browser"}));

        const MemoryPicture::Segment& zed = p.segments[1];
        // Zed has no process in the sample, so its size is derived from the finding: twice the 300
        // MiB that quitting gives back.
        QCOMPARE(zed.bytes, 600 * MiB);
        QCOMPARE(zed.quitBytes, 300 * MiB);
        QCOMPARE(zed.freeBytes, 0u);
        QCOMPARE(zed.findingIDs, QStringList({"holder:Zed"}));
        QVERIFY(zed.icon.has_value());

        // Two findings in "tool" and the vanished and pid-less ones under "Leftovers": two keys.
        const MemoryPicture::Segment& leftovers = *segment(p, "leftovers");
        QCOMPARE(leftovers.label, QString("2 leftovers"));
        QCOMPARE(leftovers.bytes, 100 * MiB);
        QCOMPARE(leftovers.freeBytes, 100 * MiB);
        QCOMPARE(leftovers.quitBytes, 0u);
        // The ids are gathered group by group, not in the order of the findings: both of "tool"
        // come first, although orphan:999 stands before orphan:13 in the list.
        QCOMPARE(leftovers.findingIDs, QStringList({"orphan:12", "orphan:13", "orphan:999", "leftovers"}));
        QCOMPARE(leftovers.icon, IconRef::symbol("chevron.left.forwardslash.chevron.right"));

        QCOMPARE(p.quitApps(), QStringList({"browser", "Zed", "Atom"}));
        // 40 + 30 MiB from "tool", 20 from the vanished process and 10 from the finding without
        // pids. The busy browser adds nothing.
        QCOMPARE(p.freeBytes(), 100 * MiB);
        QCOMPARE(p.quitBytes(), 3 * GiB + 400 * MiB);
        // Never less than what the segments draw: here the quit-only apps have no processes.
        QCOMPARE(p.summary(), QString("Apps hold 7.0 GB of 16 GB RAM; 100\u00A0MB ends with Free, 3.5 GB comes back "
                                      "when you quit browser and Zed and Atom."));
    }

    // The memory in use counts every process, drawn or not: many programs under their thresholds
    // draw nothing and still hold what they hold; after Free and the quits it is less by both.
    void usedCountsEveryProcess()
    {
        QList<Proc> procs;
        uint64_t sum = 0;
        // Each name is its own, so no group reaches one percent of RAM. Together they hold about
        // 281 MiB, which is also under the 328 MiB the rest needs, so only the one freeable
        // process of 7 MiB is drawn.
        for (int i = 0; i < 40; ++i) {
            procs << app(100 + i, QStringLiteral("small%1").arg(i), 7 * MiB + uint64_t(i) * 1000);
            sum += procs.last().footprintBytes;
        }
        const MemoryPicture p(snapshot(procs, {finding("orphan:100", Remedy::killTrees({100}), 7 * MiB)}), ram, 6);
        QCOMPARE(p.used, sum);
        QVERIFY(p.held() < sum);
        QCOMPARE(p.summary().left(20), QString("Apps hold 0.3 GB of "));
        QCOMPARE(p.after().used, sum - p.freeBytes() - p.quitBytes());
    }

    // The label counts groups, not findings: two processes named "node" make "1 leftover", while
    // both ids are listed and both sizes are added up.
    void twoFreeableInOneSmallGroup()
    {
        const QList<Proc> procs{app(10, "big", 4 * GiB), app(20, "node", 10 * MiB), app(21, "node", 10 * MiB)};
        const QList<Finding> findings{finding("orphan:20", Remedy::killTrees({20}), 10 * MiB),
                                      finding("orphan:21", Remedy::killTrees({21}), 10 * MiB)};
        const MemoryPicture p(snapshot(procs, findings), ram, 6);
        const MemoryPicture::Segment* leftovers = segment(p, "leftovers");
        QVERIFY(leftovers);
        QCOMPARE(leftovers->label, QString("1 leftover"));
        QCOMPARE(leftovers->findingIDs, QStringList({"orphan:20", "orphan:21"}));
        QCOMPARE(leftovers->bytes, 20 * MiB);
    }

    // With no places for top apps, "big" appears only because a finding offers to quit it. Its
    // memory is then in the rest too, so the segments draw 9 GiB for the 5 GiB the processes hold.
    void topAppsZero()
    {
        const QList<Proc> procs{app(10, "big", 4 * GiB), app(20, "node", GiB)};
        const QList<Finding> findings{finding("orphan:20", Remedy::killTrees({20}), GiB),
                                      finding("holder:big", Remedy::quitApp("big"), 2 * GiB)};
        const MemoryPicture p(snapshot(procs, findings), ram, 0);
        QCOMPARE(ids(p), QStringList({"big", "leftovers", "rest"}));
        QCOMPARE(p.segments[0].bytes, 4 * GiB);      // twice the quit amount
        QCOMPARE(p.segments[1].bytes, GiB);
        QCOMPARE(p.segments[2].bytes, 4 * GiB);      // 5 GiB in all less the leftovers; the quit-only segment is not subtracted
    }

    // A top app whose free and quit parts together exceed it: each part is clamped alone, and
    // what is left after never wraps below 0.
    void freeAndQuitAboveBytes()
    {
        // The second process is a child of the first and has the same name, so the group holds 2 +
        // 1 = 3 GiB. Free is cut from 5 GiB to those 3, the quit part of 2.5 GiB fits as it is,
        // and the sum of 5.5 GiB is more than the app has.
        const QList<Proc> procs{app(10, "chrome", 2 * GiB), app(11, "chrome", GiB, 10)};
        const QList<Finding> findings{finding("automation:11", Remedy::killTrees({11}), 5 * GiB),
                                      finding("browser:chrome", Remedy::quitApp("chrome"), 2 * GiB + GiB / 2)};
        const MemoryPicture p(snapshot(procs, findings), ram, 6);
        QCOMPARE(ids(p), QStringList({"chrome"}));
        const MemoryPicture::Segment& s = p.segments.first();
        QCOMPARE(s.bytes, 3 * GiB);
        QCOMPARE(s.freeBytes, 3 * GiB);
        QCOMPARE(s.quitBytes, 2 * GiB + GiB / 2);
        QVERIFY(p.freeBytes() + p.quitBytes() > p.held());
        const MemoryPicture after = p.after();
        // A segment with nothing left is dropped, not kept with 0 bytes.
        QVERIFY(after.segments.isEmpty());
        QCOMPARE(after.held(), 0u);
    }

    // The limit of 2 gives the places to "big" and "mid" by size, which leaves "node" to the
    // leftovers. After both actions big has 4 - 1 = 3 GiB and the leftovers are gone. Mid had no
    // finding, so its segment must come through equal in every compared part.
    void after()
    {
        const QList<Proc> procs{app(10, "big", 4 * GiB), app(11, "mid", 2 * GiB), app(20, "node", GiB)};
        Snapshot s = snapshot(procs, {finding("holder:big", Remedy::quitApp("big"), GiB),
                                      finding("orphan:20", Remedy::killTrees({20}), GiB)});
        // after() carries swap over unchanged: it makes no estimate of how much would come back
        // from disk.
        s.stats.swapUsedBytes = 3 * GiB;
        const MemoryPicture p(s, ram, 2);
        QCOMPARE(ids(p), QStringList({"big", "mid", "leftovers"}));
        const MemoryPicture a = p.after();
        QCOMPARE(ids(a), QStringList({"big", "mid"}));
        QCOMPARE(a.segments[0].bytes, 3 * GiB);
        QCOMPARE(a.segments[0].quitBytes, 0u);
        QVERIFY(a.segments[0].findingIDs.isEmpty());
        QCOMPARE(a.segments[0].icon, p.segments[0].icon);
        QCOMPARE(a.segments[1], p.segments[1]);
        QCOMPARE(a.ram, ram);
        QCOMPARE(a.swap, 3 * GiB);
        QVERIFY(a.quitApps().isEmpty());
    }

    // A busy process is neither freed nor quit, so after() changes no bytes here. It still clears
    // the finding ids, which belong to the picture before.
    void afterWithoutFreeOrQuit()
    {
        const QList<Proc> procs{app(10, "big", 4 * GiB), app(11, "tool", GiB)};
        Finding busy = finding("hog:11", Remedy::killTrees({11}), GiB);
        busy.caution = "tool is actively working (90% CPU)";
        const MemoryPicture p(snapshot(procs, {busy}), ram, 6);
        QCOMPARE(p.segments[1].findingIDs, QStringList({"hog:11"}));
        const MemoryPicture a = p.after();
        QCOMPARE(ids(a), ids(p));
        QCOMPARE(a.held(), p.held());
        for (const MemoryPicture::Segment& s : a.segments)
            QVERIFY(s.findingIDs.isEmpty());
    }

    void ramUnreadable()
    {
        // With 0 bytes of RAM the one percent bound is 0 as well. "node" therefore becomes a top
        // app with a freeable part, where a known RAM size and a full list would send it to the
        // leftovers.
        const QList<Proc> procs{app(10, "big", 4 * GiB), app(20, "node", GiB), app(21, "idle", 0)};
        const MemoryPicture p(snapshot(procs, {finding("orphan:20", Remedy::killTrees({20}), GiB)}), 0, 6);
        // Every group above 0 bytes is large enough; the empty one is not, and no rest shows.
        QCOMPARE(ids(p), QStringList({"big", "node"}));
        // A GB in these texts is 1,000 MiB: 5 GiB are 5,120 MiB and read as 5.1 GB. The amount
        // below a GB is not switched at 1,024.
        QCOMPARE(p.summary(), QString("Apps hold 5.1 GB of 0 GB RAM; 1,024\u00A0MB ends with Free."));
    }
};

// The test class has Q_OBJECT and is defined in a .cpp, so its moc output must be included in this
// same file, after the class.
MIREV_TEST_MAIN(TestMemoryPicture)
#include "tst_app_memorypicture.moc"
