// Tests of the disk model: the scan's phases and reports, the one question, the moves and their lines.
#include "App/Disk/DiskModel.h"

#include "AllocatedFiles.h"
#include "ScriptedAsker.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDirIterator>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>


namespace {

// The 64-bit type keeps the shift and the products below in 64 bits. Sizes shown as MB in the
// expected sentences count in this unit: item("/h/a", 60) holds 62,914,560 bytes and is shown as
// "60 MB".
constexpr uint64_t MiB = uint64_t(1) << 20;

using Phase = DiskModel::Phase;

// Builds a list entry without setting its raw path. For such entries key() equals the id, which is
// why the tests can tick them by id and find that id in checked().
Reclaimable item(const QString& id, uint64_t mib, const QString& kind = QStringLiteral("pip cache"))
{
    return { id, kind, mib * MiB, QStringLiteral("recreated on next use") };
}

struct Line {
    QString kind;
    QJsonObject fields;
};

// The model's lines and the asker's, in order; the scan thread writes here too.
struct Lines {
    // Guards `all`, which the scan thread and the test thread both append to. Tests that read
    // `all` directly do so only while no scan is running; otherwise they go through of().
    QMutex lock;
    QList<Line> all;

    // The returned function holds a pointer to this object, so Lines must outlive the model and
    // the asker that were given it.
    Log::Sink sink()
    {
        return [this](const QString& kind, const QJsonObject& fields) {
            QMutexLocker held(&lock);
            all.append({ kind, fields });
        };
    }
    // Copies the matching lines out under the lock, in the order they were written, so the caller
    // can go on reading its list while others append.
    QList<Line> of(const QString& kind)
    {
        QMutexLocker held(&lock);
        QList<Line> out;
        for (const Line& l : std::as_const(all))
            if (l.kind == kind)
                out.append(l);
        return out;
    }
};

// A model over a scripted scan and scripted moves, the phases it went through recorded.
struct Rig {
    // `answers` are the replies the asker gives, one per question. A test that lets the model ask
    // twice passes two; the default is a single yes.
    explicit Rig(QList<bool> answers = { true })
        : asker(answers, false, lines.sink())
    {
        DiskModel::Services s;
        // Runs on the scan thread: replays the scripted reports in order, then hands back the
        // scripted list. Both are read without a lock, so a test sets them before it starts the
        // scan.
        s.scan = [this](const QStringList&, const DiskScanner::Progress& progress) {
            for (const auto& [done, total] : std::as_const(reports))
                progress(done, total);
            return found;
        };
        s.reclaim = [this](const Reclaimable& i, const QStringList&) -> std::optional<DiskScanner::ReclaimError> {
            // Recorded before the refusal is looked up, so `moved` lists each attempt, refused
            // ones included. In secondOfThreeFails it holds all three ids although "/h/b" fails.
            moved.append(i.id);
            movedPaths.append(i.path);
            if (refuse.contains(i.id))
                return refuse.value(i.id);
            return std::nullopt;
        };
        s.asker = &asker;
        s.log = lines.sink();
        s.projectRoots = QStringList { QStringLiteral("/nowhere/Projects") };
        model = std::make_unique<DiskModel>(s);
        // The phase is read inside the signal, so each change is kept even if another follows
        // before the test looks. The connection is made after construction, so the model's
        // starting phase is not in the list.
        QObject::connect(model.get(), &DiskModel::phaseChanged, [this] { phases.append(model->phase()); });
    }

    // Scans `list` and waits for the result.
    void scanned(const QList<Reclaimable>& list)
    {
        // Set before scan(), because the scan thread may read it as soon as it starts.
        found = list;
        model->scan();
        model->waitForScans();
    }
    // Asks, then waits for the moves: whether they ended.
    [[nodiscard]] bool trash()
    {
        model->trashChecked();
        // Waiting this way keeps events running, so the end of a move can reach the model. When
        // nothing was ticked or the answer was no, nothing is moving and it returns true at once.
        // After a minute it gives up and returns false.
        return QTest::qWaitFor([&] { return !model->moving(); }, 60'000);
    }
    // Adds ticks and removes none, so what was ticked before stays ticked.
    void tick(const QStringList& ids)
    {
        for (const QString& id : ids)
            model->setChecked(id, true);
    }

    // The order of the members matters. The asker is built from lines.sink(), so `lines` comes
    // first; `model` comes last so that it is destroyed first, while the things its scan and move
    // functions use still exist.
    Lines lines;
    ScriptedAsker asker;
    // Pairs of done and total, passed on as they stand to the progress callback.
    QList<std::pair<int, int>> reports;
    QList<Reclaimable> found;
    // Keyed by id: an id found here fails with the given error, any other succeeds.
    QHash<QString, DiskScanner::ReclaimError> refuse;
    QStringList moved;
    // The raw bytes of each attempted path, for folders whose ids read the same.
    QList<QByteArray> movedPaths;
    QList<Phase> phases;
    std::unique_ptr<DiskModel> model;
};

// Keeps the list's order, so comparing its result checks the order as well as the contents.
QStringList ids(const QList<Reclaimable>& items)
{
    QStringList out;
    for (const Reclaimable& i : items)
        out.append(i.id);
    return out;
}

using AllocatedFiles::allocate;

} // namespace

namespace QTest {
// Lets QCOMPARE print a phase that differs, for instance with "2/3" for two steps done of three.
// The sentence is put in last, so a "%1" inside it is not taken for a place marker. QTest frees
// the result, hence the qstrdup copy.
template <> char* toString(const DiskModel::Phase& p)
{
    return qstrdup(QStringLiteral("Phase(%1, %2/%3, \"%4\")").arg(int(p.kind)).arg(p.done).arg(p.total).arg(p.sentence).toUtf8().constData());
}
}

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Each test builds its own model, so the tests do not depend on their
// order.
class TestDiskModel : public QObject {
    Q_OBJECT
private slots:
    void startsIdleWithNothing()
    {
        Rig rig;
        QCOMPARE(rig.model->phase(), Phase());
        QVERIFY(rig.model->items().isEmpty());
        QVERIFY(rig.model->checked().isEmpty());
        QVERIFY(!rig.model->trashed());
        QCOMPARE(rig.model->projectRoots(), QStringList { QStringLiteral("/nowhere/Projects") });
        // Building a model writes no line; the first one comes from a scan.
        QVERIFY(rig.lines.all.isEmpty());
    }

    void scanReportsProgressThenPublishesTheList()
    {
        Rig rig;
        rig.reports = { { 1, 3 }, { 2, 3 }, { 3, 3 } };
        rig.scanned({ item("/h/a", 300), item("/h/b", 60) });
        // The leading 0 of 0 comes from scan() itself, before any report. The three scripted
        // reports then each make one phase, and the result makes the last.
        QCOMPARE(rig.phases, (QList<Phase> { Phase::scanningAt(0, 0), Phase::scanningAt(1, 3), Phase::scanningAt(2, 3),
                                 Phase::scanningAt(3, 3), Phase::finished() }));
        QCOMPARE(ids(rig.model->items()), (QStringList { "/h/a", "/h/b" }));
        QVERIFY(rig.model->checked().isEmpty());

        const QList<Line> scans = rig.lines.of(QStringLiteral("diskScan"));
        QCOMPARE(scans.size(), 1);
        QCOMPARE(scans[0].fields.value("items").toInteger(), 2);
        // 300 and 60 add up to 360: the line carries the total of the list, not a size per item.
        QCOMPARE(scans[0].fields.value("mb").toInteger(), 360);
        // A missing field would also read as 0 and pass the next check, so this one first makes
        // sure that a number is there.
        QVERIFY(scans[0].fields.value("seconds").isDouble());
        QVERIFY(scans[0].fields.value("seconds").toDouble() >= 0);
    }

    // Finding nothing is a normal result: the phase ends as finished, not failed, and the line is
    // still written with zeros.
    void emptyScanIsDoneWithNothing()
    {
        Rig rig;
        rig.scanned({});
        QCOMPARE(rig.model->phase(), Phase::finished());
        QVERIFY(rig.model->items().isEmpty());
        const QList<Line> scans = rig.lines.of(QStringLiteral("diskScan"));
        QCOMPARE(scans.size(), 1);
        QCOMPARE(scans[0].fields.value("items").toInteger(), 0);
        QCOMPARE(scans[0].fields.value("mb").toInteger(), 0);
    }

    void newScanClearsTheSentenceAndKeepsTheListUntilItsOwnArrives()
    {
        Rig rig;
        rig.scanned({ item("/h/a", 300), item("/h/b", 60) });
        rig.tick({ "/h/b" });
        QVERIFY(rig.trash());
        QCOMPARE(rig.model->trashed(), std::optional<QString>("Moved pip cache (60 MB) to the Trash"));
        // Ticked after the move, so that the coming scan starts with both a sentence to clear and
        // a tick to keep.
        rig.tick({ "/h/a" });

        rig.found = { item("/h/c", 100) };
        rig.model->scan();
        // Checked straight after scan(), before the result is let in: the phase has changed and
        // the sentence is gone within the call itself, while the old list and its tick are still
        // there to be shown.
        QCOMPARE(rig.model->phase(), Phase::scanningAt(0, 0));
        QVERIFY(!rig.model->trashed());
        QCOMPARE(ids(rig.model->items()), QStringList { "/h/a" });
        QCOMPARE(rig.model->checked(), QSet<QString> { "/h/a" });
        rig.model->waitForScans();
        QCOMPARE(ids(rig.model->items()), QStringList { "/h/c" });
        // The tick on "/h/a" does not outlive its item, which the new list no longer holds.
        QVERIFY(rig.model->checked().isEmpty());
        QCOMPARE(rig.model->phase(), Phase::finished());
    }

    // Quitting with a scan under way: the model's end tells the scan to stop instead of waiting
    // for it to walk the rest of the disk.
    void goingStopsTheScanUnderWay()
    {
        // Both flags are written on the scan thread and read on the test's, hence atomic.
        std::atomic<bool> started = false;
        std::atomic<bool> sawStop = false;
        DiskModel::Services s;
        s.scan = [&](const QStringList&, const DiskScanner::Progress&) {
            started = true;
            QElapsedTimer clock;
            clock.start();
            // Stands in for a long walk of the disk that asks now and then whether to stop. The 20
            // second limit makes a model that never asks it to stop fail the test instead of
            // hanging it.
            while (!DiskScanner::stopping() && clock.elapsed() < 20000)
                QThread::msleep(1);
            // Asked again after the loop, because the loop also ends when the time runs out.
            sawStop = DiskScanner::stopping();
            return QList<Reclaimable> { item("/h/a", 300) };
        };
        auto model = std::make_unique<DiskModel>(s);
        model->scan();
        // The scan must be running before the model goes, or there would be nothing under way to
        // stop.
        QTRY_VERIFY(started.load());
        // The model's end has to wait for the scan function to return: the next line reads what
        // that function writes last, and the function uses locals of this test.
        model.reset();
        QVERIFY(sawStop.load());
    }

    void reportArrivingAfterTheResultIsDropped()
    {
        // Only the rig's lines are used here; the model under test is built below with its own
        // scan.
        Rig rig;
        DiskScanner::Progress kept;
        DiskModel::Services s;
        s.scan = [&kept](const QStringList&, const DiskScanner::Progress& progress) {
            // Keeps a copy of the callback beyond the scan, so the test can send a report at a
            // moment a real scan could only hit by chance.
            kept = progress;
            progress(1, 17);
            return QList<Reclaimable> { item("/h/a", 300) };
        };
        s.log = rig.lines.sink();
        DiskModel model(s);
        model.scan();
        model.waitForScans();
        QCOMPARE(model.phase(), Phase::finished());
        kept(5, 17);
        // A report may be waiting as an event posted to the application object. Delivering it now
        // gives a late report its chance to change the phase; without this the last check would
        // prove nothing about it.
        QCoreApplication::sendPostedEvents(QCoreApplication::instance());
        QCOMPARE(model.phase(), Phase::finished());
    }

    // An earlier scan still under way when a new one starts: its reports and its list never land.
    void earlierScanNeverLandsInALaterOne()
    {
        Lines lines;
        // Starts with no permits, so the first scan blocks in acquire() until the test releases
        // it.
        QSemaphore release;
        std::atomic<int> calls = 0;
        DiskModel::Services s;
        s.scan = [&](const QStringList&, const DiskScanner::Progress& progress) {
            // The increment is atomic and gives each call its own number: the first call gets 1
            // and waits, the second gets 2 and returns at once.
            if (++calls == 1) {
                release.acquire();
                progress(7, 7);
                return QList<Reclaimable> { item("/h/old", 900) };
            }
            progress(1, 2);
            return QList<Reclaimable> { item("/h/new", 100) };
        };
        s.log = lines.sink();
        DiskModel model(s);
        QList<Phase> phases;
        connect(&model, &DiskModel::phaseChanged, &model, [&] { phases.append(model.phase()); });

        model.scan();
        // The first scan must have taken number 1 before the second starts. Otherwise the two
        // threads could swap places and the later scan would be the one that blocks.
        QTRY_COMPARE(calls.load(), 1);
        model.scan();
        // The second scan finishes while the first is still held, so a new scan does not queue
        // behind an old one.
        QTRY_COMPARE(model.phase(), Phase::finished());
        QCOMPARE(ids(model.items()), QStringList { "/h/new" });

        // The first scan reports into a scanning phase of the second one's.
        model.setChecked(QStringLiteral("/h/new"), true);
        // Now the first scan goes on, reports 7 of 7 and returns "/h/old", all after the newer
        // list is in place.
        release.release();
        model.waitForScans();
        QCOMPARE(model.phase(), Phase::finished());
        QCOMPARE(ids(model.items()), QStringList { "/h/new" });
        // The tick set before the release is still there, so the late result did not touch the
        // selection either.
        QCOMPARE(model.checked(), QSet<QString> { "/h/new" });
        QVERIFY(!phases.contains(Phase::scanningAt(7, 7)));
        // Only the result of the overtaken scan is dropped: it still writes its line, which makes
        // two.
        QCOMPARE(lines.of(QStringLiteral("diskScan")).size(), 2);
    }

    void nothingTickedAsksNothing()
    {
        Rig rig;
        rig.scanned({ item("/h/a", 300) });
        // The scan has already written its own line, so the test compares with this count and not
        // with zero.
        const int before = rig.lines.all.size();
        rig.phases.clear();
        QVERIFY(rig.trash());
        QVERIFY(rig.asker.asked.isEmpty());
        QCOMPARE(rig.lines.all.size(), before);
        QVERIFY(rig.moved.isEmpty());
        QVERIFY(rig.phases.isEmpty());
        QCOMPARE(rig.model->items().size(), 1);
    }

    // `message` holds the total of the picked folders, `amounts` the size shown on each row of the
    // question.
    void question_data()
    {
        QTest::addColumn<QList<Reclaimable>>("picked");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("amounts");
        QTest::newRow("one") << QList<Reclaimable> { item("/h/a", 60) } << "Move 1 folder to the Trash?"
                             << "60 MB. Each is recreated by its tool on next use, and you can put any of it back from the Trash."
                             << QStringList { "60 MB" };
        // 1000 and 500 make 1500 units, and 1500 / 1024 rounds to 1.5 GB. The single 1000 is
        // already shown in GB, as 1000 / 1024 rounds to 1.0, while 500 stays in MB.
        QTest::newRow("two") << QList<Reclaimable> { item("/h/a", 1000), item("/h/b", 500, "node_modules") }
                             << "Move 2 folders to the Trash?"
                             << "1.5 GB. Each is recreated by its tool on next use, and you can put any of it back from the Trash."
                             << QStringList { "1.0 GB", "500 MB" };
        // The total, 150 MB, appears only in the message; each row keeps its own 70 or 80.
        QTest::newRow("small ones apart") << QList<Reclaimable> { item("/h/a", 70), item("/h/b", 80, "node_modules") }
                                          << "Move 2 folders to the Trash?"
                                          << "150 MB. Each is recreated by its tool on next use, and you can put any of it back from the Trash."
                                          << QStringList { "70 MB", "80 MB" };
    }
    void question()
    {
        QFETCH(QList<Reclaimable>, picked);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, amounts);
        // The answer is no: the question is recorded all the same, and the test needs no move.
        Rig rig({ false });
        rig.scanned(picked);
        rig.tick(ids(picked));
        QVERIFY(rig.trash());
        QCOMPARE(rig.asker.asked.size(), 1);
        const Confirmation& c = rig.asker.asked[0];
        QCOMPARE(c.title, title);
        QCOMPARE(c.message, message);
        QCOMPARE(c.verb, QStringLiteral("Move to Trash"));
        // Folder words, not process words: what moves, where it goes, that it comes back.
        QCOMPARE(c.endsHeading, QStringLiteral("Moves to the Trash"));
        QCOMPARE(c.footnote, QStringLiteral("Mirev checks that each folder is still the one it measured and moves it whole "
                                            "to the Trash (~/.local/share/Trash; a folder on another disk goes to that "
                                            "disk's Trash). Nothing is deleted until you empty the Trash."));
        QVERIFY(c.leftAlone.isEmpty());
        QCOMPARE(c.ends.size(), picked.size());
        for (int i = 0; i < picked.size(); ++i) {
            QCOMPARE(c.ends[i].tone, Tone::safe);
            QCOMPARE(c.ends[i].name, picked[i].kind);
            // Which folder goes, then why it may.
            QCOMPARE(c.ends[i].line, picked[i].id + QStringLiteral(" \u00b7 ") + picked[i].note);
            QCOMPARE(c.ends[i].amount, amounts[i]);
            QCOMPARE(c.ends[i].icon, IconRef::symbol(QStringLiteral("folder")));
        }
    }

    void pickedFollowTheListOrderNotTheTickOrder()
    {
        Rig rig({ false });
        rig.scanned({ item("/h/a", 300), item("/h/b", 200), item("/h/c", 100) });
        // Ticked in reverse, with "/h/b" left out. The rows still start with "/h/a" (300 MB), and
        // the total is 300 + 100 = 400 MB.
        rig.tick({ "/h/c", "/h/a" });
        QVERIFY(rig.trash());
        QCOMPARE(rig.asker.asked[0].ends.size(), 2);
        QCOMPARE(rig.asker.asked[0].title, QStringLiteral("Move 2 folders to the Trash?"));
        QVERIFY(rig.asker.asked[0].message.startsWith(QStringLiteral("400 MB.")));
        QCOMPARE(rig.asker.asked[0].ends[0].amount, QStringLiteral("300 MB"));
    }

    // Two project folders whose names are not UTF-8 and show alike ("a\xff" and "a\xfe" both read
    // "a\uFFFD"): the one ticked is moved by its own bytes, and the other stays, listed and unticked.
    void foldersThatShowAlikeAreToldApart()
    {
        Rig rig;
        Reclaimable first = item(QStringLiteral("/h/a\uFFFD/node_modules"), 300, QStringLiteral("node_modules"));
        // The hex escape ends at the slash, which is not a hex digit. Followed directly by a
        // letter from a to f, it would swallow that letter too.
        first.path = "/h/a\xff/node_modules";
        Reclaimable second = item(QStringLiteral("/h/a\uFFFD/node_modules"), 200, QStringLiteral("node_modules"));
        second.path = "/h/a\xfe/node_modules";
        rig.scanned({ first, second });
        // Ticked by key(), because the two ids are the same text and could not say which folder is
        // meant.
        rig.model->setChecked(first.key(), true);
        QVERIFY(rig.trash());
        QCOMPARE(rig.movedPaths, QList<QByteArray> { first.path });
        // Comparing the whole item, not its id, shows that the 200 MB folder is the one left.
        QCOMPARE(rig.model->items(), QList<Reclaimable> { second });
        QVERIFY(rig.model->checked().isEmpty());
        QCOMPARE(rig.asker.asked[0].ends.size(), 1);
    }

    void cancellingChangesNothing()
    {
        Rig rig({ false });
        rig.scanned({ item("/h/a", 300), item("/h/b", 200) });
        rig.tick({ "/h/a" });
        // Drops the phases of the scan, so that the list below shows only what trashing adds.
        rig.phases.clear();
        QVERIFY(rig.trash());
        QVERIFY(rig.moved.isEmpty());
        QCOMPARE(rig.model->items().size(), 2);
        QCOMPARE(rig.model->checked(), QSet<QString> { "/h/a" });
        QVERIFY(!rig.model->trashed());
        QVERIFY(rig.phases.isEmpty());
        // The question leaves its line even when the answer is no; no reclaim line follows,
        // because no move was tried.
        QCOMPARE(rig.lines.of("confirm").size(), 1);
        QCOMPARE(rig.lines.of("confirm")[0].fields.value("confirmed").toBool(), false);
        QVERIFY(rig.lines.of("reclaim").isEmpty());
    }

    void movingEverythingEmptiesTheListAndKeepsDone()
    {
        Rig rig;
        rig.scanned({ item("/h/a", 1000), item("/h/b", 500, "node_modules") });
        rig.tick({ "/h/a", "/h/b" });
        rig.phases.clear();
        QVERIFY(rig.trash());
        QCOMPARE(rig.moved, (QStringList { "/h/a", "/h/b" }));
        QVERIFY(rig.model->items().isEmpty());
        QVERIFY(rig.model->checked().isEmpty());
        // Moves that succeed do not change the phase: the scan's finished stays, and the outcome
        // is told by trashed() alone.
        QVERIFY(rig.phases.isEmpty());
        QCOMPARE(rig.model->phase(), Phase::finished());
        QCOMPARE(rig.model->trashed(), std::optional<QString>("Moved 2 folders (1.5 GB) to the Trash"));
        const QList<Line> lines = rig.lines.of("reclaim");
        QCOMPARE(lines.size(), 2);
        // Compares the whole object, so the line has exactly these fields; adding the folder's id
        // or path to it would fail here.
        QCOMPARE(lines[0].fields, (QJsonObject { { "itemKind", "pip cache" }, { "mb", 1000 }, { "ok", true } }));
        QCOMPARE(lines[1].fields, (QJsonObject { { "itemKind", "node_modules" }, { "mb", 500 }, { "ok", true } }));
    }

    void secondOfThreeFails()
    {
        Rig rig;
        rig.scanned({ item("/h/a", 300), item("/h/b", 200, "npm cache"), item("/h/c", 100, "node_modules") });
        rig.tick({ "/h/a", "/h/b", "/h/c" });
        rig.refuse.insert("/h/b", { DiskScanner::ReclaimError::MoveFailed, QStringLiteral("Permission denied") });
        QVERIFY(rig.trash());
        // A failed move does not end the run: "/h/c" is still tried after "/h/b" was refused.
        QCOMPARE(rig.moved, (QStringList { "/h/a", "/h/b", "/h/c" }));
        // The failure comes first, then what did move: 300 + 100 = 400 MB, without the refused
        // 200. The error text came without a full stop and gets one.
        const QString sentence = QStringLiteral(
            "Could not move npm cache to the Trash: Permission denied. Moved 2 folders (400 MB) to the Trash.");
        QCOMPARE(rig.model->phase(), Phase::failedWith(sentence));
        QCOMPARE(rig.model->trashed(), std::optional<QString>("Moved 2 folders (400 MB) to the Trash"));
        QCOMPARE(ids(rig.model->items()), QStringList { "/h/b" });
        // The refused folder stays listed and ticked, so asking again would try it once more.
        QCOMPARE(rig.model->checked(), QSet<QString> { "/h/b" });
        const QList<Line> lines = rig.lines.of("reclaim");
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].fields.value("ok").toBool(), true);
        // The error field holds the reason alone, with the same full stop added, and not the whole
        // sentence shown to the user.
        QCOMPARE(lines[1].fields, (QJsonObject { { "itemKind", "npm cache" }, { "mb", 200 }, { "ok", false },
                                      { "error", "Permission denied." } }));
        QCOMPARE(lines[2].fields.value("ok").toBool(), true);
        QCOMPARE(lines[2].fields.value("itemKind").toString(), QStringLiteral("node_modules"));
    }

    // The error's kind travels as an int and is cast back in the test. Each sentence ends with
    // "Nothing else was changed.", as failure() describes one failed move with no successful one
    // beside it.
    void failure_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("outside") << int(DiskScanner::ReclaimError::OutsideKnownRoots) << "/tmp/x"
                                 << "Could not move pip cache to the Trash: /tmp/x is not a cache or a build folder Mirev "
                                    "found, so it was left where it is. Nothing else was changed.";
        QTest::newRow("owner") << int(DiskScanner::ReclaimError::OwnerRunning) << "Claude"
                               << "Could not move pip cache to the Trash: Claude is running and may be using it. Quit "
                                  "Claude first; nothing was changed. Nothing else was changed.";
        // An empty reason is replaced by fixed words, so the sentence never breaks off after its
        // colon.
        QTest::newRow("trash, no text") << int(DiskScanner::ReclaimError::MoveFailed) << ""
                                        << "Could not move pip cache to the Trash: the Trash refused it. Nothing else was changed.";
        // The reason already ends in a full stop, and no second one is added.
        QTest::newRow("trash, full stop") << int(DiskScanner::ReclaimError::MoveFailed) << "Disk full."
                                          << "Could not move pip cache to the Trash: Disk full. Nothing else was changed.";
    }
    void failure()
    {
        QFETCH(int, kind);
        QFETCH(QString, field);
        QFETCH(QString, sentence);
        QCOMPARE(DiskModel::failure(item("/h/a", 60), { DiskScanner::ReclaimError::Kind(kind), field }), sentence);
    }

    void everyMoveFailingKeepsTheEarlierSentence()
    {
        // Two answers, because the model asks twice: once for "/h/a" and once for the two that
        // fail.
        Rig rig({ true, true });
        rig.scanned({ item("/h/a", 300), item("/h/b", 200, "npm cache"), item("/h/c", 100, "uv cache") });
        rig.tick({ "/h/a" });
        QVERIFY(rig.trash());
        QCOMPARE(rig.model->trashed(), std::optional<QString>("Moved pip cache (300 MB) to the Trash"));

        rig.tick({ "/h/b", "/h/c" });
        rig.refuse.insert("/h/b", { DiskScanner::ReclaimError::MoveFailed, QStringLiteral("one") });
        rig.refuse.insert("/h/c", { DiskScanner::ReclaimError::MoveFailed, QStringLiteral("two") });
        QVERIFY(rig.trash());
        // Nothing moved in the second round, so there is no new sentence and the one from the
        // first round stays.
        QCOMPARE(rig.model->trashed(), std::optional<QString>("Moved pip cache (300 MB) to the Trash"));
        // The failures are joined in list order, and the closing "Nothing else was changed." comes
        // once at the end, not after each.
        QCOMPARE(rig.model->phase(),
            Phase::failedWith("Could not move npm cache to the Trash: one. Could not move uv cache to the Trash: two. "
                              "Nothing else was changed."));
        QCOMPARE(ids(rig.model->items()), (QStringList { "/h/b", "/h/c" }));

        // Only a new scan leaves the failure.
        rig.found = {};
        rig.model->scan();
        QCOMPARE(rig.model->phase(), Phase::scanningAt(0, 0));
        QVERIFY(!rig.model->trashed());
        rig.model->waitForScans();
        QCOMPARE(rig.model->phase(), Phase::finished());
    }

    void failureStaysAfterALaterMoveSucceeds()
    {
        Rig rig;
        rig.scanned({ item("/h/a", 300), item("/h/b", 200, "npm cache") });
        rig.tick({ "/h/a", "/h/b" });
        rig.refuse.insert("/h/a", { DiskScanner::ReclaimError::OwnerRunning, QStringLiteral("Claude") });
        // Both folders go in one run, the refused one first. The success that follows must neither
        // clear the failed phase nor be lost from trashed().
        QVERIFY(rig.trash());
        QCOMPARE(rig.model->phase().kind, Phase::Kind::failed);
        QCOMPARE(rig.model->trashed(), std::optional<QString>("Moved npm cache (200 MB) to the Trash"));
    }

    // The asker is left unset on purpose. With nobody to confirm, the model has to treat the
    // request as declined and leave the folder in the list.
    void withoutAnAskerNothingMoves()
    {
        DiskModel::Services s;
        s.scan = [](const QStringList&, const DiskScanner::Progress&) { return QList<Reclaimable> { item("/h/a", 300) }; };
        bool moved = false;
        s.reclaim = [&](const Reclaimable&, const QStringList&) { moved = true; return std::optional<DiskScanner::ReclaimError>(); };
        s.log = [](const QString&, const QJsonObject&) {};
        DiskModel model(s);
        model.scan();
        model.waitForScans();
        model.setChecked("/h/a", true);
        model.trashChecked();
        QVERIFY(!moved);
        QCOMPARE(model.items().size(), 1);
    }

    // The real scanner over a fixture home, the real Trash in the sandbox's data folder.
    void realScanAndMoveToThePrivateTrash()
    {
        const QString home = TestSupport::path(QStringLiteral("fixture-home"));
        allocate(home + "/.cache/pip/http/a.bin", 60 * MiB);
        // Tells the real scanner where to look, so that only the fixture home is searched. Both
        // functions below hold it by reference, so it has to outlive the model.
        DiskScanner::Places where;
        where.home = home;
        where.caches = { { home + "/.cache/pip", "pip cache" } };
        where.playwright = home + "/.cache/ms-playwright";
        where.transcripts = home + "/.claude/projects";
        where.isRunning = [](const QString&) { return false; };

        Lines lines;
        ScriptedAsker asker({ true }, false, lines.sink());
        DiskModel::Services s;
        s.scan = [&](const QStringList& roots, const DiskScanner::Progress& p) { return DiskScanner::scan(roots, p, where); };
        s.reclaim = [&](const Reclaimable& i, const QStringList& roots) { return DiskScanner::reclaim(i, roots, where); };
        s.asker = &asker;
        s.log = lines.sink();
        // This test creates no Projects folder, so the pip cache is the only thing expected in the
        // list.
        s.projectRoots = QStringList { home + "/Projects" };
        DiskModel model(s);
        model.scan();
        model.waitForScans();
        QCOMPARE(ids(model.items()), QStringList { home + "/.cache/pip" });
        model.setChecked(home + "/.cache/pip", true);
        model.trashChecked();
        // The move ends while events run, so the files are looked at only after the model says it
        // is done.
        QTRY_VERIFY(!model.moving());

        const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
        // Makes sure that the Trash being looked at lies in the test's own sandbox and not in the
        // user's data folder.
        QVERIFY(trash.startsWith(TestSupport::sandbox().path()));
        QVERIFY(!QFileInfo::exists(home + "/.cache/pip"));
        // The folder is moved whole, under its own last name: ".cache/pip" becomes "files/pip",
        // with the contents below it unchanged.
        QVERIFY(QFileInfo::exists(trash + "/files/pip/http/a.bin"));
        // A Trash on this layout pairs each entry in files with an info file of the same name,
        // which is what lets it be put back.
        QVERIFY(QFileInfo::exists(trash + "/info/pip.trashinfo"));
        QCOMPARE(model.trashed(), std::optional<QString>("Moved pip cache (60 MB) to the Trash"));
        QCOMPARE(lines.of("reclaim").size(), 1);
        QCOMPARE(lines.of("reclaim")[0].fields.value("ok").toBool(), true);
        QCOMPARE(lines.of("reclaim")[0].fields.value("mb").toInteger(), 60);
    }
};

MIREV_TEST_WIDGETS_MAIN(TestDiskModel)
#include "tst_app_diskmodel.moc"
