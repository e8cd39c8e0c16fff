// Tests of the Disk page and its ring: the numbers that decide what they show, and the page following its model.
#include "App/Disk/DiskRing.h"
#include "App/Disk/DiskView.h"

#include "App/Design/AmberButton.h"
#include "App/Design/ChartLegend.h"
#include "App/Design/ContentUnavailable.h"
#include "App/Design/Hero.h"
#include "App/Navigation/Nav.h"
#include "Core/Monitor/Monitor.h"
#include "FontSizes.h"
#include "ScriptedAsker.h"
#include "TabWalk.h"
#include "TestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QProgressBar>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>

namespace {

// The uint64_t cast matters: with a plain int, 500 * GiB would overflow 32 bits. The sizes are
// binary, yet the page labels them "GB", so 500 * GiB is expected to read "500 GB".
constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;

using Phase = DiskModel::Phase;

// Builds a row in which only the id and size vary. Name and reason are the same for each row, so
// sentences such as "Moved pip cache (1.0 GB) to the Trash" do not tell two rows apart; the id
// does.
Reclaimable item(const QString& id, uint64_t mib)
{
    return { id, QStringLiteral("pip cache"), mib * MiB, QStringLiteral("recreated on next use") };
}

const Log::Sink quiet = [](const QString&, const QJsonObject&) {};

// The page at a width over a model whose scan found `found`, shown with the scan done.
struct ScannedPage {
    // Order matters here: the view is given pointers to the model and the nav, so both are
    // declared before it. Members are destroyed in reverse, so the view goes first and its
    // pointers stay valid for its whole life.
    Nav nav;
    DiskModel model;
    DiskView view;

    // There is no monitor and no explanation text, so such a page shows only what the scan gives
    // it. Once the constructor returns, the result is in and a test can read the table straight
    // away.
    ScannedPage(const QList<Reclaimable>& found, int width)
        : model(services(found))
        , view(&model, nullptr, &nav, {}, 500 * GiB)
    {
        view.resize(width, 500);
        view.show();
        model.scan();
        model.waitForScans();
    }

    // Static because the initialiser list calls it before the object is complete. Only scan and
    // log are filled in; tests that press Move to Trash build their own services with an asker and
    // a reclaim function.
    static DiskModel::Services services(const QList<Reclaimable>& found)
    {
        DiskModel::Services s;
        // Captures the list by value, so the stored function does not depend on the caller's list,
        // which is often a temporary.
        s.scan = [found](const QStringList&, const DiskScanner::Progress&) { return found; };
        s.log = quiet;
        return s;
    }
};

} // namespace

// Lets a Header travel in the QVariant behind a test data column, as header_data() needs. The
// macro must stand at global scope, outside the anonymous namespace above.
Q_DECLARE_METATYPE(DiskView::Header)

class TestDiskView : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the free and total bytes and what the ring must make of them. The span is in
    // sixteenths of a degree, so a full circle is 360 × 16 = 5760: a used share of 0.8 gives 4608,
    // negative because it runs clockwise. The percentage is cut off, not rounded.
    void ring_data()
    {
        QTest::addColumn<uint64_t>("free");
        QTest::addColumn<uint64_t>("capacity");
        QTest::addColumn<double>("used");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("span");
        QTest::addColumn<QString>("label");
        // (1 − 0.8) × 100 is just below 20 in double precision.
        QTest::newRow("100 of 500 GiB") << 100 * GiB << 500 * GiB << 0.8 << 19 << -4608
                                        << "Disk: 19 percent free of 500 GB";
        QTest::newRow("half") << 250 * GiB << 500 * GiB << 0.5 << 50 << -2880 << "Disk: 50 percent free of 500 GB";
        // With no sample yet, free is 0, which reads as a full disk: share 1.0 and the whole
        // circle, −5760.
        QTest::newRow("before the first sample") << uint64_t(0) << 500 * GiB << 1.0 << 0 << -5760
                                                 << "Disk: 0 percent free of 500 GB";
        // A capacity of zero must not lead to a division by zero: the used share is 0 and the ring
        // stays empty.
        QTest::newRow("capacity unknown") << 100 * GiB << uint64_t(0) << 0.0 << 100 << 0
                                          << "Disk: 100 percent free of 0 GB";
        QTest::newRow("free at capacity") << 500 * GiB << 500 * GiB << 0.0 << 100 << 0
                                          << "Disk: 100 percent free of 500 GB";
        // More free than capacity must not give a negative share, nor a huge one from an unsigned
        // subtraction that wraps. The share is held at 0, the same as when free equals capacity.
        QTest::newRow("free above capacity") << 501 * GiB << 500 * GiB << 0.0 << 100 << 0
                                             << "Disk: 100 percent free of 500 GB";
        // The smallest non-zero share, about 1.9e-12. Cutting off turns 99.999… into 99, so 100
        // percent is kept for a disk with nothing used, while the arc is far below a sixteenth of
        // a degree and becomes 0.
        QTest::newRow("one byte used") << 500 * GiB - 1 << 500 * GiB << 1.0 / double(500 * GiB) << 99 << 0
                                       << "Disk: 99 percent free of 500 GB";
    }
    void ring()
    {
        QFETCH(uint64_t, free);
        QFETCH(uint64_t, capacity);
        QFETCH(double, used);
        QFETCH(int, percent);
        QFETCH(int, span);
        QFETCH(QString, label);
        // QCOMPARE allows doubles a relative tolerance, not an absolute one. The share of one used
        // byte is therefore still told apart from 0, and the rows that expect 0.0 need exactly
        // that.
        QCOMPARE(DiskRing::usedShare(free, capacity), used);
        const DiskRing::Figures f = DiskRing::figures(free, capacity, QSizeF(320, 320));
        QCOMPARE(f.percentFree, percent);
        QCOMPARE(f.percentText, QString::number(percent) + "%");
        // Starts at 12 o'clock and runs clockwise: QPainter counts counter-clockwise from 3.
        QCOMPARE(f.startAngle, 90 * 16);
        QCOMPARE(f.spanAngle, span);
        QCOMPARE(f.accessibleLabel, label);
        // The caption is the tail of the accessible label, so it needs no column of its own:
        // "Disk: 19 percent free of 500 GB" gives "free of 500 GB".
        QCOMPARE(f.caption, label.mid(label.indexOf("free of")));
    }

    // All lengths scale with the shorter side. For 200 × 200 the line is 0.11 × 200 = 22, the text
    // 0.14 × 200 = 28, and the circle is inset by half the line, 11, leaving a width of 200 − 22 =
    // 178.
    void ringGeometry_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRectF>("circle");
        QTest::addColumn<double>("line");
        QTest::addColumn<double>("percentSize");
        QTest::newRow("square") << QSizeF(200, 200) << QRectF(11, 11, 178, 178) << 22.0 << 28.0;
        // The side is 100, so the square starts at (400 − 100) / 2 = 150 across. Half the line of
        // 11 is added, which puts the circle at 155.5.
        QTest::newRow("wide: centred across") << QSizeF(400, 100) << QRectF(155.5, 5.5, 89, 89) << 11.0 << 14.0;
        QTest::newRow("tall: centred down") << QSizeF(100, 300) << QRectF(5.5, 105.5, 89, 89) << 11.0 << 14.0;
    }
    void ringGeometry()
    {
        QFETCH(QSizeF, size);
        QFETCH(QRectF, circle);
        QFETCH(double, line);
        QFETCH(double, percentSize);
        const DiskRing::Figures f = DiskRing::figures(100 * GiB, 500 * GiB, size);
        QCOMPARE(f.circle, circle);
        QCOMPARE(f.lineWidth, line);
        QCOMPARE(f.percentPixelSize, percentSize);
        // The stroke's outer edge touches the side × side square.
        QCOMPARE(f.circle.width() + f.lineWidth, f.side);
    }

    // Free space is shown in whole gigabytes of 2^30 bytes, rounded to the nearest.
    void freeValue_data()
    {
        QTest::addColumn<uint64_t>("free");
        QTest::addColumn<QString>("value");
        // Zero bytes means that nothing has been measured yet, so a dash is shown instead of a
        // claim that the disk is full.
        QTest::newRow("before the first sample") << uint64_t(0) << "—";
        QTest::newRow("150 GiB") << uint64_t(161'061'273'600) << "150";
        // One byte past the half is no longer a tie, so it rounds up. The next two rows are exact
        // ties, which a double holds without error, and they go to 150 and 152.
        QTest::newRow("rounded") << 150 * GiB + GiB / 2 + 1 << "151";
        QTest::newRow("150.5 GiB: a half goes to the even digit") << 150 * GiB + GiB / 2 << "150";
        QTest::newRow("151.5 GiB: a half goes to the even digit") << 151 * GiB + GiB / 2 << "152";
        // A measured amount that rounds to nothing reads "0", not the dash, which stands for
        // exactly zero bytes.
        QTest::newRow("under one") << GiB / 3 << "0";
    }
    void freeValue()
    {
        QFETCH(uint64_t, free);
        QFETCH(QString, value);
        QCOMPARE(DiskView::freeValue(free), value);
    }

    // The phase is decisive: the items and ticks count only once a scan has finished. Idle,
    // scanning, failed and nothing found show the free space; a finished scan with items shows
    // what can be freed.
    void header_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QList<Reclaimable>>("items");
        QTest::addColumn<bool>("anyChecked");
        QTest::addColumn<std::optional<QString>>("trashed");
        QTest::addColumn<DiskView::Header>("header");
        // The content is carried as an int, and header() casts its result the same way before
        // comparing.
        QTest::addColumn<int>("content");
        const QString invite = "A scan finds caches and old build folders you can delete.";
        const QString tick = "Tick what to move to the Trash. You can put it back.";
        const QString moved = "Moved 0.5 GB to the Trash";
        const QList<Reclaimable> two { item("/a", 1000), item("/b", 500) };
        // The header for states without a list: the scan button is the amber one, and the move
        // button is neither shown nor enabled. The "150" comes from the 150 GiB that header()
        // passes in.
        const auto free = [](QString line, QString scan, bool enabled) {
            return DiskView::Header { "150", false, "free on your disk", line, scan, true, enabled, false, false };
        };
        // The header above a list: the scan button gives up its amber and the move button is
        // shown. That button is enabled only when the row has a tick, which the move argument
        // stands for.
        const auto listing = [](QString value, QString line, bool move, QString unit = "GB") {
            return DiskView::Header { value, true, "you can free on disk", line, "Scan again", false, true, true, move, unit };
        };
        // A non-empty blocked text is what locks a row; its 500 MiB must then be missing from the
        // total.
        Reclaimable locked = item("/c", 500);
        locked.blocked = "holds a mounted file system, so it is not moved";
        QTest::newRow("idle") << Phase() << QList<Reclaimable>() << false << std::optional<QString>() << free(invite, "Scan", true)
                              << int(DiskView::Content::idle);
        QTest::newRow("idle keeps old items out of sight") << Phase() << two << false << std::optional<QString>()
                                                           << free(invite, "Scan", true) << int(DiskView::Content::idle);
        // Old items and ticks are still there while a scan runs, but they must not bring back the
        // list or the move button. The scan button is disabled, so a second scan cannot be started
        // from it.
        QTest::newRow("scanning") << Phase::scanningAt(3, 12) << two << true << std::optional<QString>()
                                  << free(invite, "Scan again", false) << int(DiskView::Content::scanning);
        // The sentence about an earlier move outlasts a failure, since those items really are in
        // the Trash.
        QTest::newRow("failed") << Phase::failedWith("x") << two << true << std::optional<QString>(moved)
                                << free(moved, "Scan again", true) << int(DiskView::Content::failed);
        QTest::newRow("nothing found") << Phase::finished() << QList<Reclaimable>() << false << std::optional<QString>()
                                       << free(invite, "Scan again", true) << int(DiskView::Content::nothingFound);
        QTest::newRow("everything moved") << Phase::finished() << QList<Reclaimable>() << false << std::optional<QString>(moved)
                                          << free(moved, "Scan again", true) << int(DiskView::Content::nothingFound);
        // 1000 + 500 MiB is 1500 / 1024 = 1.46 GiB, shown with one decimal as "1.5".
        QTest::newRow("listing, nothing ticked") << Phase::finished() << two << false << std::optional<QString>()
                                                 << listing("1.5", tick, false) << int(DiskView::Content::table);
        QTest::newRow("listing, one ticked") << Phase::finished() << two << true << std::optional<QString>()
                                             << listing("1.5", tick, true) << int(DiskView::Content::table);
        // Exactly 1 GiB reads in GB. So does 1000 MiB, which is 0.98 GiB and shows as "1.0" in the
        // locked row case below, while 500 MiB reads in MB. The unit therefore changes somewhere
        // between those two sizes.
        QTest::newRow("listing 1024 MiB after a move") << Phase::finished() << QList<Reclaimable> { item("/a", 1024) } << false
                                                       << std::optional<QString>(moved) << listing("1.0", moved, false)
                                                       << int(DiskView::Content::table);
        // Under a gigabyte the amount reads in MB: 70 MB and 80 MB are not both "0.1".
        QTest::newRow("listing 150 MiB") << Phase::finished() << QList<Reclaimable> { item("/a", 70), item("/b", 80) } << false
                                         << std::optional<QString>() << listing("150", tick, false, "MB")
                                         << int(DiskView::Content::table);
        // Only what can be ticked counts: a locked row is listed with its reason, not counted.
        QTest::newRow("listing with a locked row") << Phase::finished() << QList<Reclaimable> { item("/a", 1000), locked }
                                                   << false << std::optional<QString>() << listing("1.0", tick, false)
                                                   << int(DiskView::Content::table);
        // The list is not empty, so the table stays, although nothing in it can be ticked and the
        // total is 0.
        QTest::newRow("a locked row left after a move") << Phase::finished() << QList<Reclaimable> { locked } << false
                                                        << std::optional<QString>(moved) << listing("0", moved, false, "MB")
                                                        << int(DiskView::Content::table);
    }
    // Compares field by field, so a failing row names the part of the header that differs.
    void header()
    {
        QFETCH(Phase, phase);
        QFETCH(QList<Reclaimable>, items);
        QFETCH(bool, anyChecked);
        QFETCH(std::optional<QString>, trashed);
        QFETCH(DiskView::Header, header);
        QFETCH(int, content);
        const DiskView::Header got = DiskView::header(phase, items, anyChecked, trashed, 150 * GiB);
        QCOMPARE(got.value, header.value);
        QCOMPARE(got.unit, header.unit);
        QCOMPARE(got.live, header.live);
        QCOMPARE(got.label, header.label);
        QCOMPARE(got.line, header.line);
        QCOMPARE(got.scanTitle, header.scanTitle);
        QCOMPARE(got.scanAmber, header.scanAmber);
        QCOMPARE(got.scanEnabled, header.scanEnabled);
        QCOMPARE(got.moveShown, header.moveShown);
        QCOMPARE(got.moveEnabled, header.moveEnabled);
        QCOMPARE(int(DiskView::content(phase, items)), content);
    }

    void scanningCaption_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        // The maximum is 1 and not 0 because a QProgressBar with the range 0 to 0 shows a busy
        // animation; 0 of 1 gives an empty bar.
        QTest::newRow("before the first report") << 0 << 0 << "Looking for folders…" << 0 << 1;
        QTest::newRow("3 of 12") << 3 << 12 << "3 of 12 folders" << 3 << 12;
        QTest::newRow("done") << 17 << 17 << "17 of 17 folders" << 17 << 17;
    }
    void scanningCaption()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, caption);
        QFETCH(int, value);
        QFETCH(int, maximum);
        QCOMPARE(DiskView::caption(done, total), caption);
        QCOMPARE(DiskView::progress(done, total), std::make_pair(value, maximum));
    }

    // The widths are tick, size, what, where and why. The first three take 24 + 70 + 170 = 264. At
    // 900 that leaves 636: why gets its ideal 260 and where the other 376.
    void columnWidths_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("wide: why at its ideal") << 900 << QList<int> { 24, 70, 170, 376, 260 };
        // 614 − 264 = 350. Where keeps its minimum of 120, so why gives way from 260 to 230.
        QTest::newRow("why shrinks first") << 614 << QList<int> { 24, 70, 170, 120, 230 };
        QTest::newRow("why at its minimum") << 584 << QList<int> { 24, 70, 170, 120, 200 };
        // 500 − 264 = 236. Why cannot go below 200, so where drops under its own minimum to 36.
        QTest::newRow("then where shrinks") << 500 << QList<int> { 24, 70, 170, 36, 200 };
        // Only 36 is left for both. Where stops at 0 instead of going negative, and the columns
        // add up to 464, more than the 300 available.
        QTest::newRow("never below nothing") << 300 << QList<int> { 24, 70, 170, 0, 200 };
    }
    void columnWidths()
    {
        QFETCH(int, available);
        QFETCH(QList<int>, widths);
        // A default Fixed holds the design's widths, which the expected numbers rest on.
        const std::array<int, 5> got = DiskView::columnWidths(available, DiskView::Fixed());
        QCOMPARE(QList<int>(got.begin(), got.end()), widths);
    }

    // The fixed columns hold their titles and their widest cells at any font size; at the design's
    // size they keep the design's widths or more.
    void fixedWidthsFollowTheFont_data() { FontSizes::table(); }
    void fixedWidthsFollowTheFont()
    {
        QFETCH(qreal, points);
        const QFont font = FontSizes::font(points);
        // Titles are measured in bold and cells in the plain font, so a title can be what decides
        // a column's width.
        QFont bold = font;
        bold.setBold(true);
        const QFontMetrics cell(font);
        const QFontMetrics title(bold);
        DiskView::Measures m;
        m.header = font;
        m.headerChrome = 16;
        m.cell = font;
        m.cellPadding = 4;
        m.indicator = cell.height();
        // The longest text comes last in both lists, because the checks below use last() as the
        // widest cell. Keep that order when adding entries.
        m.what = QStringList { QStringLiteral("pip cache"), QStringLiteral("old build folder node_modules") };
        m.why = QStringList { QStringLiteral("recreated on next use"), QStringLiteral("a mounted file system is inside") };
        const DiskView::Fixed f = DiskView::fixedWidths(m);
        const DiskView::Fixed design;
        QVERIFY(f.tick >= design.tick && f.size >= design.size && f.what >= design.what);
        QVERIFY(f.whyLeast >= design.whyLeast && f.whyIdeal >= design.whyIdeal && f.whyIdeal >= f.whyLeast);
        QVERIFY(f.tick >= m.indicator + 2 * m.cellPadding);
        QVERIFY(f.size >= title.horizontalAdvance(QStringLiteral("Size")) + m.headerChrome);
        QVERIFY(f.size >= cell.horizontalAdvance(QStringLiteral("999.9 GB")) + 2 * m.cellPadding);
        QVERIFY(f.what >= title.horizontalAdvance(QStringLiteral("What")) + m.headerChrome);
        QVERIFY(f.what >= cell.horizontalAdvance(m.what.last()) + 2 * m.cellPadding);
        QVERIFY(f.whyLeast >= title.horizontalAdvance(QStringLiteral("Why")) + m.headerChrome);
        QVERIFY(f.whyIdeal >= cell.horizontalAdvance(m.why.last()) + 2 * m.cellPadding);
        // With room, why is at its ideal; without, where keeps its minimum first.
        const int taken = f.tick + f.size + f.what;
        // Index 4 is why and index 3 is where. The 50 spare pixels must go to where, since why
        // does not grow past its ideal.
        QCOMPARE(DiskView::columnWidths(taken + DiskView::whereMinimum + f.whyIdeal + 50, f)[4], f.whyIdeal);
        QCOMPARE(DiskView::columnWidths(taken + DiskView::whereMinimum + f.whyLeast, f)[4], f.whyLeast);
        QCOMPARE(DiskView::columnWidths(taken + DiskView::whereMinimum + f.whyLeast, f)[3], DiskView::whereMinimum);
    }

    // The real table with a large font: each fixed header section holds its title as the header
    // measures it, and the size column its figure.
    void headersUncutWithALargeFont()
    {
        ScannedPage page(QList<Reclaimable> { { "/h/a", "old build folder node_modules", 999 * GiB, "project idle 45 days" } }, 1000);
        DiskView& view = page.view;
        QTableWidget* table = view.table();
        QFont font = table->font();
        font.setPointSizeF(20);
        // The font changes after the page has been shown and filled, so the widths must be worked
        // out again at that moment and not only when rows arrive.
        table->setFont(font);
        QHeaderView* header = table->horizontalHeader();
        // These are size, what and why. Where is left out because it takes what remains and
        // shortens its text.
        for (int c : { 1, 2, 4 })
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                     qPrintable(QString::number(c) + QStringLiteral(": ") + QString::number(header->sectionSize(c))
                                + QStringLiteral(" < ") + QString::number(header->sectionSizeHint(c))));
        const QFontMetrics cell(font);
        QVERIFY(table->columnWidth(1) > cell.horizontalAdvance(table->item(0, 1)->text()));
        QVERIFY(table->columnWidth(2) > cell.horizontalAdvance(table->item(0, 2)->text()));
    }

    // The page follows the model: scan, list, tick, move, fail.
    void pageFollowsTheModel()
    {
        QList<Reclaimable> found { item("/h/a", 1000), item("/h/b", 500) };
        // Two yes answers are scripted, one for each press of Move to Trash below.
        ScriptedAsker asker({ true, true }, false, quiet);
        bool refuse = false;
        DiskModel::Services s;
        // Captures by reference, so assigning to found later changes what the next scan returns.
        // The test does that only while no scan is running.
        s.scan = [&](const QStringList&, const DiskScanner::Progress& progress) {
            progress(1, 17);
            return found;
        };
        // An empty optional means the move succeeded. Setting refuse makes the same function
        // report that the owner is running, without building a second model.
        s.reclaim = [&](const Reclaimable&, const QStringList&) -> std::optional<DiskScanner::ReclaimError> {
            if (refuse)
                return DiskScanner::ReclaimError { DiskScanner::ReclaimError::OwnerRunning, "Claude" };
            return std::nullopt;
        };
        s.asker = &asker;
        s.log = quiet;
        DiskModel model(s);
        Monitor::Services m;
        m.sample = [](const Monitor::SampleInput&) {
            Snapshot snap;
            snap.sampled = true;
            snap.stats.diskFreeBytes = 150 * GiB;
            return snap;
        };
        m.log = quiet;
        Monitor monitor(m);
        Nav nav;
        // The explanations follow the thresholds in force.
        const auto sections = [](const Thresholds& t) {
            return DiskView::Sections{{"Heading", QStringLiteral("Below %1 GB").arg(t.diskFreeGB)}};
        };
        DiskView view(&model, &monitor, &nav, sections, 500 * GiB);
        view.resize(760, 600);
        view.show();

        QCOMPARE(view.shownContent(), DiskView::Content::idle);
        const QList<ChartLegend*> legends = view.findChildren<ChartLegend*>();
        QCOMPARE(legends.size(), 1);
        QCOMPARE(legends[0]->accessibleName(), QStringLiteral("Legend: Used, Free"));
        // The monitor has not sampled yet, so free is 0: the ring says 0 percent while the hero
        // shows a dash.
        QCOMPARE(view.findChild<DiskRing*>()->accessibleName(), QStringLiteral("Disk: 0 percent free of 500 GB"));
        QCOMPARE(view.hero()->content().value, QStringLiteral("—"));
        QCOMPARE(view.scanButton()->text(), QStringLiteral("Scan"));
        QVERIFY(!view.moveButton()->isVisible());
        // Looks the labels up afresh on each call, because a change of thresholds may replace
        // them. The check that the old sentence is gone would also catch a leftover label.
        const auto body = [&] {
            QStringList texts;
            for (QLabel* l : view.findChildren<QLabel*>())
                texts << l->text();
            return texts;
        };
        QVERIFY(body().contains(QStringLiteral("Below 15 GB")));
        Thresholds ten = monitor.thresholds();
        ten.diskFreeGB = 10;
        monitor.setThresholds(ten);
        QVERIFY(body().contains(QStringLiteral("Below 10 GB")));
        QVERIFY(!body().contains(QStringLiteral("Below 15 GB")));
        monitor.refresh();
        // The sample reaches the page through the event loop, so this waits for it instead of
        // comparing at once.
        QTRY_COMPARE(view.hero()->content().value, QStringLiteral("150"));
        QCOMPARE(view.findChild<DiskRing*>()->accessibleName(), QStringLiteral("Disk: 30 percent free of 500 GB"));

        QTest::mouseClick(view.scanButton(), Qt::LeftButton);
        // The page switches within the click itself. No progress report has reached it yet, so the
        // caption is still the one for 0 of 0.
        QCOMPARE(view.shownContent(), DiskView::Content::scanning);
        QCOMPARE(view.captionLabel()->text(), QStringLiteral("Looking for folders…"));
        QVERIFY(!view.scanButton()->isEnabled());
        model.waitForScans();
        QCOMPARE(view.shownContent(), DiskView::Content::table);
        QCOMPARE(view.hero()->content().value, QStringLiteral("1.5"));
        QCOMPARE(view.hero()->content().label, QStringLiteral("you can free on disk"));
        QCOMPARE(view.table()->rowCount(), 2);
        QCOMPARE(view.table()->item(0, 1)->text(), QStringLiteral("1.0 GB"));
        QCOMPARE(view.table()->item(1, 3)->toolTip(), QStringLiteral("/h/b"));
        QVERIFY(view.moveButton()->isVisible());
        QVERIFY(!view.moveButton()->isEnabled());

        // A tick box ticks the model; the last one off disables the move again.
        view.table()->item(1, 0)->setCheckState(Qt::Checked);
        QCOMPARE(model.checked(), QSet<QString> { "/h/b" });
        QVERIFY(view.moveButton()->isEnabled());
        view.table()->item(1, 0)->setCheckState(Qt::Unchecked);
        QVERIFY(model.checked().isEmpty());
        QVERIFY(!view.moveButton()->isEnabled());
        // The other direction: a tick set in the model must show up in the table's box.
        model.setChecked("/h/a", true);
        QCOMPARE(view.table()->item(0, 0)->checkState(), Qt::Checked);

        QTest::mouseClick(view.moveButton(), Qt::LeftButton);
        QTRY_VERIFY(!model.moving());
        QCOMPARE(asker.asked.size(), 1);
        QCOMPARE(view.table()->rowCount(), 1);
        QCOMPARE(view.hero()->content().line, std::optional<QString>("Moved pip cache (1.0 GB) to the Trash"));
        // Only the 500 MiB row is left, so the total drops below the GB range and the unit changes
        // along with the number.
        QCOMPARE(view.hero()->content().value, QStringLiteral("500"));
        QCOMPARE(view.hero()->content().unit, QStringLiteral("MB"));

        refuse = true;
        model.setChecked("/h/b", true);
        QTest::mouseClick(view.moveButton(), Qt::LeftButton);
        QTRY_VERIFY(!model.moving());
        QCOMPARE(view.shownContent(), DiskView::Content::failed);
        QVERIFY(view.unavailable());
        QCOMPARE(view.unavailable()->label(), QStringLiteral("The scan stopped"));
        QCOMPARE(view.unavailable()->description(),
            QStringLiteral("Could not move pip cache to the Trash: Claude is running and may be using it. Quit Claude first; "
                           "nothing was changed. Nothing else was changed."));
        // A failure hides the list, so the hero returns to free space, while the line still
        // reports the earlier move that did succeed.
        QCOMPARE(view.hero()->content().value, QStringLiteral("150"));
        QCOMPARE(view.hero()->content().line, std::optional<QString>("Moved pip cache (1.0 GB) to the Trash"));

        // "Scan again" from the failure scans and clears the sentence.
        found = {};
        QTest::mouseClick(view.unavailable()->button(), Qt::LeftButton);
        QCOMPARE(view.shownContent(), DiskView::Content::scanning);
        model.waitForScans();
        QCOMPARE(view.shownContent(), DiskView::Content::nothingFound);
        QCOMPARE(view.hero()->content().line,
            std::optional<QString>("A scan finds caches and old build folders you can delete."));
    }

    // The page may go while its question is up: the model still moves what was confirmed.
    void pageGoneWhileAsking()
    {
        ScriptedAsker asker({ true }, false, quiet);
        QStringList moved;
        DiskModel::Services s;
        s.scan = [](const QStringList&, const DiskScanner::Progress&) { return QList<Reclaimable> { item("/h/a", 300) }; };
        s.reclaim = [&](const Reclaimable& i, const QStringList&) {
            moved.append(i.id);
            return std::optional<DiskScanner::ReclaimError>();
        };
        s.asker = &asker;
        s.log = quiet;
        DiskModel model(s);
        Nav nav;
        // The page is on the heap because the asker deletes it during the test. The QPointer turns
        // null at that moment, which is what the check after the click relies on.
        QPointer<DiskView> view = new DiskView(&model, nullptr, &nav, {}, 500 * GiB);
        view->resize(760, 600);
        view->show();
        model.scan();
        model.waitForScans();
        model.setChecked("/h/a", true);
        // Deletes the page while its own button's click is still being handled. After the answer,
        // nothing on that path may touch the view again; the model, which outlives it, carries the
        // move on.
        asker.whileAsking = [&](const Confirmation&) { delete view; };
        QTest::mouseClick(view->moveButton(), Qt::LeftButton);
        QVERIFY(!view);
        QTRY_VERIFY(!model.moving());
        QCOMPARE(moved, QStringList { "/h/a" });
        QCOMPARE(model.trashed(), std::optional<QString>("Moved pip cache (300 MB) to the Trash"));
    }

    void whereKeepsTheEndOfALongPath()
    {
        const QString path = "/home/ada/Projects/a-very-long-project-name-that-goes-on-and-on/packages/web/node_modules";
        ScannedPage page(QList<Reclaimable> { { path, "node_modules", 300 * MiB, "project idle 45 days" } }, 700);
        DiskView& view = page.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTableWidget* table = view.table();
        QCOMPARE(table->item(0, 3)->toolTip(), path);
        // Paths lose their beginning, so the telling end, such as "web/node_modules", stays
        // visible; reasons lose their end.
        QCOMPARE(DiskView::elideMode(3), Qt::ElideLeft);
        QCOMPARE(DiskView::elideMode(4), Qt::ElideRight);
        QCOMPARE(table->item(0, 4)->toolTip(), QStringLiteral("project idle 45 days"));
        // Makes sure the path really does not fit; otherwise the test would say nothing about
        // shortening.
        QVERIFY(table->columnWidth(3) < QFontMetrics(table->font()).horizontalAdvance(path));
        // With the design's widths, 700 − 264 − 260 leaves at most 176 for where, still above its
        // minimum of 120, so why keeps its ideal width.
        QCOMPARE(table->columnWidth(4), 260);
    }

    // Tab reaches Scan again, Move to Trash, the info button and the table once each; the table is one stop.
    void tabReachesEveryControlOnce()
    {
        ScannedPage page(QList<Reclaimable> { { "/home/ada/p/node_modules", "node_modules", 300 * MiB, "project idle 45 days" },
                { "/home/ada/.cache/pip", "pip cache", 200 * MiB, "recreated on next use" } }, 760);
        DiskView& view = page.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        // Keyboard focus only moves in an active window, so the walk must not start before this.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        const QString differs = TabWalk::check(&view);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        QVERIFY(TabWalk::controls(&view).contains(view.table()));
        // With tab key navigation on, Qt would move Tab from cell to cell inside the table instead
        // of on to the next control.
        QVERIFY(!view.table()->tabKeyNavigation());
    }

    // A newline in a name stays on the row's one line; a folder that must stay cannot be ticked and
    // says why in its "Why" cell.
    void awkwardAndBlockedRows()
    {
        const QString twoLines = "/home/ada/Projects/line\ntwo/node_modules";
        const QString blocked = "holds a mounted file system (~/.cache/pip/docs), so it is not moved";
        // The last value is the blocked text. Nothing here is checked about the values between it
        // and the reason.
        ScannedPage page(QList<Reclaimable> { { twoLines, "node_modules", 300 * MiB, "project idle 45 days" },
                { "/home/ada/.cache/pip", "pip cache", 200 * MiB, "recreated on next use", {}, 1, 2, blocked } }, 700);
        DiskView& view = page.view;
        QTableWidget* table = view.table();
        // The newline is replaced by the visible symbol U+240A, so the reader can still see that
        // the name contains one. The tooltip gets the same text.
        QCOMPARE(table->item(0, 3)->text(), QString("/home/ada/Projects/line\u240atwo/node_modules"));
        QCOMPARE(table->item(0, 3)->toolTip(), table->item(0, 3)->text());
        QVERIFY(table->item(0, 0)->flags() & Qt::ItemIsEnabled);
        QVERIFY(!(table->item(1, 0)->flags() & Qt::ItemIsEnabled));
        QCOMPARE(table->item(1, 4)->text(), blocked);
        // The locked row is listed, in MB as the rest, and not counted in what can be freed.
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("300 MB"));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("200 MB"));
        // The total is 300, not 500: the locked 200 MB are left out.
        QCOMPARE(view.hero()->content().value, QStringLiteral("300"));
        QCOMPARE(view.hero()->content().unit, QStringLiteral("MB"));
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a .cpp and not in
// a header.
MIREV_TEST_WIDGETS_MAIN(TestDiskView)
#include "tst_app_diskview.moc"
