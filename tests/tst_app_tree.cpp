// Tests of the process tree lines and their drawing, and of the flow layout.
#include "App/Design/FlowLayout.h"
#include "App/Design/Tree.h"
#include "App/Design/TreeView.h"
#include "Core/Process/Classifier.h"
#include "Fixtures.h"
#include "TestSupport.h"

#include <QApplication>

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;

// Wraps the shared fixture so a test can give the footprint in whole megabytes, the value that
// siblings are sorted by.
Proc proc(int32_t id, int32_t ppid, uint64_t mb, const QString& command = QStringLiteral("/usr/bin/node"))
{
    Proc p = Fixtures::proc(id, ppid, command);
    p.footprintBytes = mb * MiB;
    return p;
}

// Reduces the lines to their pids, so one comparison checks both the order and the set.
QList<int32_t> ids(const QList<TreeLine>& lines)
{
    QList<int32_t> out;
    for (const TreeLine& l : lines)
        out.append(l.id);
    return out;
}

// A fixed-size child for the flow layout.
class Box : public QWidget {
public:
    explicit Box(QSize size) : size_(size) { }
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

} // namespace

class TestTree : public QObject {
    Q_OBJECT
private slots:
    // Runs before the tests and fixes the locale, so the expected amounts do not depend on the
    // machine's settings.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // 12 comes before 11 because 300 MB is more than 50 MB, and its children 13 and 14 follow it
    // before 11 gets its turn.
    void depthFirstLargestFirst()
    {
        const QList<Proc> procs {
            proc(10, 1, 100), proc(11, 10, 50), proc(12, 10, 300), proc(13, 12, 5), proc(14, 12, 5), proc(15, 11, 1),
        };
        const QList<TreeLine> lines = Tree::lines({ 10 }, procs, 12);
        QCOMPARE(ids(lines), (QList<int32_t> { 10, 12, 13, 14, 11, 15 }));
        // A root has depth 0 and counts as last. The amount is joined to its unit by a no-break
        // space.
        QCOMPARE(lines[0], (TreeLine { 10, 0, true, QStringLiteral("node · pid 10"), QStringLiteral("100\u00a0MB") }));
        // Equal footprints keep the order of the process list.
        QCOMPARE(lines[2].id, 13);
        // The flag is about siblings, not the whole list: 13 still has 14 after it, while 14 ends
        // its group although 11 and 15 follow.
        QVERIFY(!lines[2].last);
        QVERIFY(lines[3].last);
        QCOMPARE(lines[1].depth, 1);
        QVERIFY(!lines[1].last);
        QVERIFY(lines[4].last);
        QCOMPARE(lines[5].depth, 2);
    }

    // A root has no indent. Below it, each level past the first adds three spaces before the
    // branch, so depth 3 gives 2 * 3 = 6.
    void theIndent_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("last");
        QTest::addColumn<QString>("indent");
        QTest::newRow("a root") << 0 << true << "";
        QTest::newRow("a middle child at depth 1") << 1 << false << "├─ ";
        QTest::newRow("the last child at depth 1") << 1 << true << "└─ ";
        QTest::newRow("the last child at depth 3: six spaces") << 3 << true << "      └─ ";
        QTest::newRow("a middle child at depth 2") << 2 << false << "   ├─ ";
    }

    void theIndent()
    {
        QFETCH(int, depth);
        QFETCH(bool, last);
        QFETCH(QString, indent);
        // Only depth and last matter to the indent; the other fields are arbitrary.
        QCOMPARE(Tree::indent(TreeLine { 1, depth, last, {}, {} }), indent);
    }

    void aDeepLastChild()
    {
        const QList<Proc> procs { proc(1, 0, 9), proc(2, 1, 9), proc(3, 2, 9), proc(4, 3, 1), proc(5, 3, 2) };
        const QList<TreeLine> lines = Tree::lines({ 1 }, procs, 12);
        // The siblings at the end swap places: 5 has 2 MB and 4 has 1 MB, so 4 is the last child.
        QCOMPARE(ids(lines), (QList<int32_t> { 1, 2, 3, 5, 4 }));
        QCOMPARE(Tree::indent(lines[4]), QStringLiteral("      └─ "));
        QCOMPARE(Tree::indent(lines[3]), QStringLiteral("      ├─ "));
    }

    void theCap()
    {
        // The root gets ten children, 200 to 209, and each of those gets one child, 210 to 219.
        // Footprints fall from 100 to 81 MB, so siblings keep the order of their pids.
        QList<Proc> procs { proc(100, 1, 1000) };
        for (int i = 0; i < 20; ++i)
            procs.append(proc(200 + i, i < 10 ? 100 : 200 + i - 10, 100 - i));
        // The cap of 40 is not reached: 1 root + 10 children + 10 grandchildren = 21.
        QCOMPARE(Tree::lines({ 100 }, procs, 40).size(), 21);
        // The cap counts the root too, and cuts the depth-first list at its end.
        const QList<TreeLine> capped = Tree::lines({ 100 }, procs, 12);
        QCOMPARE(capped.size(), 12);
        // Depth first: the first child's own child comes before the second child.
        QCOMPARE(ids(capped).mid(0, 4), (QList<int32_t> { 100, 200, 210, 201 }));
        QVERIFY(Tree::lines({ 100 }, procs, 0).isEmpty());
    }

    void rootsMissingOrTwo()
    {
        const QList<Proc> procs { proc(1, 0, 1), proc(2, 1, 1), proc(3, 0, 1) };
        QVERIFY(Tree::lines({}, procs, 12).isEmpty());
        QVERIFY(Tree::lines({ 77, 78 }, procs, 12).isEmpty());
        // Roots keep the order in which they are asked for, without sorting, and the unknown pid
        // 77 is passed over.
        const QList<TreeLine> two = Tree::lines({ 3, 77, 1 }, procs, 12);
        QCOMPARE(ids(two), (QList<int32_t> { 3, 1, 2 }));
        QCOMPARE(two[0].depth, 0);
        QCOMPARE(two[1].depth, 0);
        QCOMPARE(Tree::indent(two[1]), QString());
        // A lone root still reads its group and pid.
        QCOMPARE(two[0].label, QStringLiteral("node · pid 3"));
    }

    // The walk ends instead of going round: a parent cycle, a process its own parent, a pid twice.
    void cyclesAndRepeatedPidsEnd()
    {
        // Each is the other's parent. The walk from 5 reaches 6 and does not list 5 again.
        const QList<Proc> cycle { proc(5, 6, 10), proc(6, 5, 20) };
        QCOMPARE(ids(Tree::lines({ 5 }, cycle, 1000)), (QList<int32_t> { 5, 6 }));
        const QList<Proc> self { proc(7, 7, 10) };
        QCOMPARE(ids(Tree::lines({ 7 }, self, 1000)), (QList<int32_t> { 7 }));
        // pid 9 reused while the table was read: listed twice, under two parents.
        const QList<Proc> reused { proc(8, 1, 10), proc(9, 8, 30), proc(9, 9, 5), proc(10, 9, 1) };
        // Both entries for pid 9 could match, under parent 8 and under itself. It is listed once,
        // with the 30 MB of the entry under 8, and 10 still appears as its child.
        const QList<TreeLine> lines = Tree::lines({ 8 }, reused, 1000);
        QCOMPARE(ids(lines), (QList<int32_t> { 8, 9, 10 }));
        QCOMPARE(lines[1].mb, QStringLiteral("30\u00a0MB"));
        // A root inside an earlier root's tree is not drawn twice.
        QCOMPARE(ids(Tree::lines({ 8, 9 }, reused, 1000)), (QList<int32_t> { 8, 9, 10 }));
    }

    void anotherUsersProcessReadsItsGroup()
    {
        Proc p = proc(30, 1, 3, QStringLiteral("/usr/sbin/cupsd"));
        p.uid = Fixtures::other();
        // value(0) gives an empty line if the list is empty, so the comparison fails instead of
        // reading out of range.
        QCOMPARE(Tree::lines({ 30 }, { p }, 12).value(0).label, Classifier::group(p) + QStringLiteral(" · pid 30"));
    }

    void treeViewSize()
    {
        const QList<TreeLine> lines = Tree::lines({ 1 }, { proc(1, 0, 10), proc(2, 1, 5) }, 12);
        TreeView view(lines);
        const QFontMetrics metrics(view.font());
        // Two lines of text plus 2 for the whole view, not for each line.
        QCOMPARE(view.sizeHint().height(), 2 * metrics.height() + 2);
        QVERIFY(view.sizeHint().width()
                >= metrics.horizontalAdvance(QStringLiteral("└─ node · pid 2")) + 12 + metrics.horizontalAdvance(lines[1].mb));
        // The description holds the lines with their branches, so a screen reader gets the
        // structure that is otherwise only painted.
        QVERIFY(view.accessibleDescription().contains(QStringLiteral("└─ node · pid 2")));
        // With no lines the extra 2 is dropped as well.
        QCOMPARE(TreeView().sizeHint().height(), 0);
    }

    void flowArrangement_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<int>("limit");   // -1: none
        QTest::addColumn<QList<QRect>>("frames");
        QTest::addColumn<QSize>("size");
        const QList<QSize> three { { 40, 10 }, { 30, 20 }, { 50, 10 } };
        // With no children the width is still the given limit, or 0 when there is none.
        QTest::newRow("no children") << QList<QSize>() << 200 << QList<QRect>() << QSize(200, 0);
        QTest::newRow("no children, no width") << QList<QSize>() << -1 << QList<QRect>() << QSize(0, 0);
        // Each x is the previous right edge plus the gap of 16: 40 + 16 = 56, then 86 + 16 = 102.
        // The line is as high as its tallest child, 20.
        QTest::newRow("one line without a width")
            << three << -1 << QList<QRect> { { 0, 0, 40, 10 }, { 56, 0, 30, 20 }, { 102, 0, 50, 10 } } << QSize(152, 20);
        // 40 + 16 + 30 = 86: the second child ends exactly at the limit and stays.
        QTest::newRow("ending exactly at the limit stays")
            << three << 86 << QList<QRect> { { 0, 0, 40, 10 }, { 56, 0, 30, 20 }, { 0, 24, 50, 10 } } << QSize(86, 34);
        // The second child would end at 86, so it starts a line at 10 + 4 = 14. The third would
        // end at 30 + 16 + 50 = 96 and starts another at 14 + 20 + 4 = 38.
        QTest::newRow("one point short wraps")
            << three << 85 << QList<QRect> { { 0, 0, 40, 10 }, { 0, 14, 30, 20 }, { 0, 38, 50, 10 } } << QSize(85, 48);
        // The child keeps its width of 120 and sticks out, while the reported width stays at the
        // limit of 100.
        QTest::newRow("wider than the limit sits alone at full width")
            << QList<QSize> { { 120, 10 }, { 10, 10 } } << 100 << QList<QRect> { { 0, 0, 120, 10 }, { 0, 14, 10, 10 } }
            << QSize(100, 24);
    }

    void flowArrangement()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(int, limit);
        QFETCH(QList<QRect>, frames);
        QFETCH(QSize, size);
        // The test data marks "no limit" with -1, which becomes an empty optional here. 16 is the
        // gap between children and 4 the gap between lines.
        const auto arranged = FlowLayout::arrange(sizes, limit < 0 ? std::nullopt : std::optional(limit), 16, 4);
        QCOMPARE(arranged.frames, frames);
        QCOMPARE(arranged.size, size);
    }

    void flowLayoutGrowsAsItNarrows()
    {
        QWidget host;
        auto* flow = new FlowLayout(16, 4, &host);
        // Heights alternate between 12 and 18, so lines of mixed height are covered. The host owns
        // the boxes and deletes them.
        for (int i = 0; i < 6; ++i)
            flow->addWidget(new Box(QSize(60, 12 + (i % 2) * 6)));
        QVERIFY(flow->hasHeightForWidth());
        // The preferred size puts all six on one line: 360 + 80 = 440 wide and 18 high.
        QCOMPARE(flow->sizeHint(), QSize(6 * 60 + 5 * 16, 18));
        // The minimum fits the widest and the tallest child, one to a line.
        QCOMPARE(flow->minimumSize(), QSize(60, 18));
        int previous = 0;
        // The heights come to 18, 40, 62, 110 and 110, with six, four, two, one and one boxes to a
        // line. Equal heights are allowed, so the check is >=.
        for (int width : { 1000, 300, 200, 120, 60 }) {
            const int height = flow->heightForWidth(width);
            QVERIFY2(height >= previous, qPrintable(QString::number(width)));
            previous = height;
        }
        // One box to a line: 72 + 18 for the boxes and 20 for the five gaps, 110 in all.
        QCOMPARE(flow->heightForWidth(60), 6 * 12 + 3 * 6 + 5 * 4);
        // Placed inside the layout's rectangle, lines top-aligned.
        host.resize(200, 100);
        flow->setGeometry(QRect(10, 5, 200, 100));
        QCOMPARE(flow->itemAt(0)->geometry(), QRect(10, 5, 60, 12));
        QCOMPARE(flow->itemAt(1)->geometry(), QRect(86, 5, 60, 18));
        // Three boxes need 212, more than the 200 available, so the third wraps. It starts below
        // the taller box of the first line: 5 + 18 + 4 = 27.
        QCOMPARE(flow->itemAt(2)->geometry(), QRect(10, 27, 60, 12));
        // A hidden child takes no place.
        flow->itemAt(1)->widget()->hide();
        flow->setGeometry(QRect(0, 0, 200, 100));
        // The hidden box keeps its index, so this is still the third one, now directly after the
        // first at 60 + 16 = 76. The host is never shown, so the layout must go by an explicit
        // hide, not by what is visible on screen.
        QCOMPARE(flow->itemAt(2)->geometry(), QRect(76, 0, 60, 12));
    }
};

MIREV_TEST_WIDGETS_MAIN(TestTree)
#include "tst_app_tree.moc"
