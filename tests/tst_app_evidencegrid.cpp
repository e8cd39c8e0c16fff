// Tests of the evidence grid: which rows it shows, how each value is split or sentence-cased, and the tree row.
#include "App/Design/EvidenceGrid.h"
#include "App/Design/TreeView.h"
#include "Fixtures.h"
#include "TestSupport.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>

namespace {

using Kind = EvidenceGrid::Cell::Kind;

// Fills only what every case needs. Tests that need startedBy, caution or neverReason set them on
// the returned copy, and a field left alone keeps its default.
Finding finding(const QString& id, Remedy remedy, const QString& evidence)
{
    Finding f;
    f.id = id;
    f.title = QStringLiteral("node left behind");
    f.evidence = evidence;
    // The remedy arrives by value, so it can be moved instead of copied again.
    f.remedy = std::move(remedy);
    return f;
}

// A root with `n` children, each its own line.
QList<Proc> rootWithChildren(int32_t root, int n)
{
    // The root hangs under pid 1 and the children take the pids right after it:
    // rootWithChildren(100, 2) gives 100, 101 and 102. With n at 0 only the root is listed.
    QList<Proc> procs { Fixtures::proc(root, 1, QStringLiteral("/usr/bin/node server.js")) };
    // Counting starts at 1 because root + 0 would repeat the root's own pid.
    for (int i = 1; i <= n; ++i)
        procs.append(Fixtures::proc(root + i, root, QStringLiteral("/usr/bin/node worker.js")));
    return procs;
}

// Keeps the row order and any repeated label, so one comparison with an expected list checks
// presence, absence and order together.
QStringList labels(const QList<EvidenceGrid::Cell>& cells)
{
    QStringList out;
    for (const EvidenceGrid::Cell& c : cells)
        out.append(c.label);
    return out;
}

// Gives the first cell with this label, or null when there is none, so callers verify the pointer
// before using it. The pointer goes into the caller's list: keep that list in a named variable,
// since a temporary would be gone before the cell is read.
const EvidenceGrid::Cell* cell(const QList<EvidenceGrid::Cell>& cells, const QString& label)
{
    for (const EvidenceGrid::Cell& c : cells)
        if (c.label == label)
            return &c;
    return nullptr;
}

} // namespace

// Checks the grid at two levels. Most tests call the static cells(), either with label and value
// pairs or with a finding and a snapshot, and compare the returned rows without any widget. The
// last two build a real EvidenceGrid and check that its labels, tree view and row heights agree
// with those same rows.
class TestEvidenceGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Runs once before the other tests, so text formatted with the default locale does not
        // follow the machine's settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Every value of a row, as the grid shows it.
    void values_data()
    {
        // The column types must match the QFETCH types in values() exactly. The kind travels as an
        // int, so it is cast here and again at the comparison.
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("evidence without a separator: one mono line")
            << "Evidence" << "swap 6.1 GB" << int(Kind::list) << QStringList { "swap 6.1 GB" };
        // The blanks around each dot go with the separator: the pieces are "a" and "b", not "a "
        // and " b".
        QTest::newRow("three separators: four lines")
            << "Evidence" << "a · b · c · d" << int(Kind::list) << QStringList { "a", "b", "c", "d" };
        // Only the count is reworded; the second piece passes through unchanged.
        QTest::newRow("3 procs spelled out")
            << "Evidence" << "3 procs · 830 MB" << int(Kind::list) << QStringList { "3 processes", "830 MB" };
        // Guards the end of the word: a plain replacement of "procs" would turn this into "13
        // processesx".
        QTest::newRow("13 procsx left alone")
            << "Evidence" << "13 procsx" << int(Kind::list) << QStringList { "13 procsx" };
        QTest::newRow("a dot without its blanks does not split")
            << "Evidence" << "a·b" << int(Kind::list) << QStringList { "a·b" };
        // This label gives a list too. The agent's short name becomes its display name and the pid
        // moves into brackets, while the text after the colon stays.
        QTest::newRow("started by an agent session")
            << "Started by" << "claude pid 4120: in ~/shop" << int(Kind::list)
            << QStringList { "Claude Code (pid 4120): in ~/shop" };
        // The same separator that splits evidence stays inside the sentence here: one piece, with
        // its first letter raised and a full stop added.
        QTest::newRow("any other label: sentence-cased, never split")
            << "How it ends" << "start time re-checked · TERM · 3 s · KILL · survivors named" << int(Kind::sentence)
            << QStringList { "Start time re-checked · TERM · 3 s · KILL · survivors named." };
        // The outer blanks are trimmed, and the full stop already there is not doubled.
        QTest::newRow("a sentence keeps its own full stop")
            << "Why no button" << "  This cause is yours to change." << int(Kind::sentence)
            << QStringList { "This cause is yours to change." };
        // The rewording to "processes" belongs to evidence. Here just the full stop is added, as a
        // digit has no capital.
        QTest::newRow("procs in another label stay as written")
            << "Why it stays" << "12 procs" << int(Kind::sentence) << QStringList { "12 procs." };
    }

    void values()
    {
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(int, kind);
        QFETCH(QStringList, pieces);
        const QList<EvidenceGrid::Cell> cells = EvidenceGrid::cells({ { label, value } }, {}, QString());
        // Checked first because a failed comparison leaves the test, which keeps cells[0] from
        // being read on an empty list.
        QCOMPARE(cells.size(), 1);
        QCOMPARE(cells[0].label, label);
        QCOMPARE(int(cells[0].kind), kind);
        QCOMPARE(cells[0].pieces, pieces);
        QVERIFY(cells[0].tree.isEmpty());
    }

    // A reason that begins with a program's name keeps that name as it is written; any other begins
    // its sentence with a capital.
    void aProgramsNameKeepsItsCase()
    {
        // The last part of this path, render-loop, is the name both reasons below mention: the
        // first begins with it, the second has it in the middle.
        const QList<Proc> procs { Fixtures::proc(40, 1, QStringLiteral("/home/u/bin/render-loop --fast")) };
        Finding busy = finding("hog:40", Remedy::killTrees({ 40 }), QStringLiteral("pid 40 · 37% CPU"));
        busy.caution = QStringLiteral("render-loop is actively working (37% CPU)");
        const auto busyCells = EvidenceGrid::cells(busy, Fixtures::sampled({ busy }, procs));
        const EvidenceGrid::Cell* why = cell(busyCells, "Why it asks first");
        QVERIFY(why);
        // The caution gets its full stop before the fixed sentence is joined on, and its first
        // letter stays small.
        QCOMPARE(why->pieces, QStringList { "render-loop is actively working (37% CPU). It may lose that work, so it gets "
                                            "its own confirmation and is never part of Free." });
        Finding db = finding("db:40", Remedy::killTrees({ 40 }), QStringLiteral("pid 40"));
        // This reason begins with an ordinary word, so "a" becomes "A" although the same program
        // is named later in the text.
        db.neverReason = QStringLiteral("a database server (render-loop, pid 40)");
        const auto dbCells = EvidenceGrid::cells(db, Fixtures::sampled({ db }, procs));
        const EvidenceGrid::Cell* stays = cell(dbCells, "Why it stays");
        QVERIFY(stays);
        QCOMPARE(stays->pieces, QStringList { "A database server (render-loop, pid 40). Mirev never ends it from a button." });
    }

    // The "Tree" row: the trees of the remedy's roots, or the evidence pieces when none is listed.
    void treeRow_data()
    {
        QTest::addColumn<Finding>("f");
        QTest::addColumn<QList<Proc>>("procs");
        QTest::addColumn<int>("kind");
        // Holds the pids in display order. A row expects either lines or pieces, never both: a
        // tree leaves the pieces empty, and the fallback list leaves the tree empty.
        QTest::addColumn<QList<int32_t>>("lines");
        QTest::addColumn<QStringList>("pieces");
        const QString evidence = QStringLiteral("5 procs · 1432 MB · idle 3 h");
        const QStringList evidencePieces { "5 processes", "1432 MB", "idle 3 h" };
        QTest::newRow("a root with two children")
            << finding("orphan:100", Remedy::killTrees({ 100 }), evidence) << rootWithChildren(100, 2) << int(Kind::tree)
            << QList<int32_t> { 100, 101, 102 } << QStringList();
        // There are 21 processes with the root, and the tree stops at 12 lines: the root and its
        // first eleven children, 100 to 111.
        QTest::newRow("20 descendants: 12 lines")
            << finding("orphan:100", Remedy::killTrees({ 100 }), evidence) << rootWithChildren(100, 20) << int(Kind::tree)
            << QList<int32_t> { 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111 } << QStringList();
        // Root 900 is not among the processes, so it is skipped without a line of its own, and the
        // tree of 100 still shows.
        QTest::newRow("two roots, one missing")
            << finding("leftovers", Remedy::killTrees({ 900, 100 }), evidence) << rootWithChildren(100, 1)
            << int(Kind::tree) << QList<int32_t> { 100, 101 } << QStringList();
        // The fallback splits and rewords the evidence as an "Evidence" row would, so "5 procs"
        // becomes "5 processes", but the row keeps the label "Tree".
        QTest::newRow("every root missing: the evidence pieces")
            << finding("orphan:900", Remedy::killTrees({ 900 }), evidence) << rootWithChildren(100, 2) << int(Kind::list)
            << QList<int32_t>() << evidencePieces;
        // The processes are in the snapshot, yet without a root in the remedy none of them is
        // shown.
        QTest::newRow("no roots: the evidence pieces")
            << finding("leftovers", Remedy::killTrees({}), evidence) << rootWithChildren(100, 2) << int(Kind::list)
            << QList<int32_t>() << evidencePieces;
    }

    void treeRow()
    {
        QFETCH(Finding, f);
        QFETCH(QList<Proc>, procs);
        QFETCH(int, kind);
        QFETCH(QList<int32_t>, lines);
        QFETCH(QStringList, pieces);
        const QList<EvidenceGrid::Cell> cells = EvidenceGrid::cells(f, Fixtures::sampled({ f }, procs));
        // The tree row takes the place of the evidence row, even when it falls back to the
        // evidence text.
        QVERIFY(!cell(cells, QStringLiteral("Evidence")));
        const EvidenceGrid::Cell* tree = cell(cells, QStringLiteral("Tree"));
        QVERIFY(tree);
        QCOMPARE(int(tree->kind), kind);
        QList<int32_t> shown;
        for (const TreeLine& line : tree->tree)
            shown.append(line.id);
        QCOMPARE(shown, lines);
        QCOMPARE(tree->pieces, pieces);
    }

    // Rows come in the wording's order; a remedy other than ending trees has no tree, even with pids.
    void rows()
    {
        Finding kill = finding("orphan:100", Remedy::killTrees({ 100 }), QStringLiteral("node has run 2 h"));
        kill.startedBy = QStringLiteral("claude pid 4120: in ~/shop");
        const QList<Proc> procs = rootWithChildren(100, 1);
        // The evidence text is set but has no row, because the tree stands in for it.
        QCOMPARE(labels(EvidenceGrid::cells(kill, Fixtures::sampled({ kill }, procs))),
                 (QStringList { "Started by", "Tree", "Why the safety check allows it", "How it ends" }));

        // No startedBy is set here, so the "Started by" row must be absent, and the evidence comes
        // back as a row of its own.
        const Finding quit = finding("app:Firefox", Remedy::quitApp(QStringLiteral("Firefox")), QStringLiteral("2 procs · 3250 MB"));
        const QList<EvidenceGrid::Cell> quitCells = EvidenceGrid::cells(quit, Fixtures::sampled({ quit }, procs));
        QCOMPARE(labels(quitCells), (QStringList { "Evidence", "Why the safety check allows it", "How it ends" }));
        QCOMPARE(quitCells[0].pieces, (QStringList { "2 processes", "3250 MB" }));
        QCOMPARE(quitCells[2].pieces, (QStringList { "Asks Firefox to quit · waits up to 30 s · reports a refusal." }));
        // Only the remedy that ends trees reports roots.
        QVERIFY(EvidenceGrid::roots(quit).isEmpty());
        QCOMPARE(EvidenceGrid::roots(kill), (QList<int32_t> { 100 }));
    }

    // The view shows each label unchanged beside its value, the tree as a tree view.
    void view()
    {
        Finding kill = finding("orphan:100", Remedy::killTrees({ 100 }), QStringLiteral("node has run 2 h"));
        kill.startedBy = QStringLiteral("claude pid 4120: in ~/shop");
        const Snapshot snap = Fixtures::sampled({ kill }, rootWithChildren(100, 2));
        EvidenceGrid grid(kill, snap);
        // heightForWidth() is negative for a widget whose height does not depend on its width; the
        // size hint serves then.
        grid.resize(420, grid.heightForWidth(420) > 0 ? grid.heightForWidth(420) : grid.sizeHint().height());
        QCOMPARE(grid.shown(), EvidenceGrid::cells(kill, snap));
        QStringList texts;
        // The search goes through all levels, so it also finds labels nested inside a value's
        // widget.
        for (const QLabel* label : grid.findChildren<QLabel*>())
            texts.append(label->text());
        for (const QString& label : labels(grid.shown()))
            QVERIFY2(texts.contains(label), qPrintable(label));
        QVERIFY(texts.contains(QStringLiteral("Claude Code (pid 4120): in ~/shop")));
        const QList<TreeView*> trees = grid.findChildren<TreeView*>();
        // The root and its two children share one view.
        QCOMPARE(trees.size(), 1);
    }

    // Each row is as tall as its taller side at the width given: no gap under a wrapped sentence.
    void rowsFitTheirWrappedText_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 400;
        QTest::newRow("sheet") << 480;
        QTest::newRow("wide") << 720;
    }

    void rowsFitTheirWrappedText()
    {
        QFETCH(int, width);
        Finding kill = finding("orphan:100", Remedy::killTrees({ 100 }), QStringLiteral("node has run 2 h"));
        kill.startedBy = QStringLiteral("claude pid 4120: in ~/shop");
        const Snapshot snap = Fixtures::sampled({ kill }, rootWithChildren(100, 2));
        EvidenceGrid grid(kill, snap);
        QVERIFY(grid.hasHeightForWidth());
        // The grid gets exactly the height it asks for. Spare height would be spread over the rows
        // and break the comparison below.
        grid.resize(width, grid.heightForWidth(width));
        grid.show();
        QCoreApplication::processEvents();   // lays out the rows' own layouts
        auto* layout = qobject_cast<QGridLayout*>(grid.layout());
        QVERIFY(layout);
        // One layout row for each cell, which lets shown().at(row) name the failing row.
        QCOMPARE(layout->rowCount(), grid.shown().size());
        for (int row = 0; row < layout->rowCount(); ++row) {
            const QWidget* label = layout->itemAtPosition(row, 0)->widget();
            const QWidget* value = layout->itemAtPosition(row, 1)->widget();
            QVERIFY2(layout->cellRect(row, 1).height() == qMax(label->height(), value->height()),
                     qPrintable(grid.shown().at(row).label));
            // A value is either a label itself or a widget holding labels. findChildren() leaves
            // out the widget it is called on, so the value is added separately.
            QList<const QLabel*> texts;
            for (const QLabel* text : value->findChildren<QLabel*>())
                texts.append(text);
            if (const auto* own = qobject_cast<const QLabel*>(value))
                texts.append(own);
            for (const QLabel* text : texts) {
                // Only a wrapping label's height follows its width; one taller than its text needs
                // would show as a gap.
                if (text->wordWrap())
                    QCOMPARE(text->height(), text->heightForWidth(text->width()));
            }
        }
    }
};

MIREV_TEST_WIDGETS_MAIN(TestEvidenceGrid)
#include "tst_app_evidencegrid.moc"
