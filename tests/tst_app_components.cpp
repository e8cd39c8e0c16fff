// Tests of the shared components: the hero, the row group, the info button and the Free buttons.
#include "App/Design/AmberButton.h"
#include "App/Design/BetaBadge.h"
#include "App/Design/ClampedLabel.h"
#include "App/Design/FocusFrame.h"
#include "App/Design/FreeButton.h"
#include "App/Design/Hero.h"
#include "App/Design/InfoButton.h"
#include "App/Design/ModePicker.h"
#include "App/Design/Readout.h"
#include "App/Design/RowGroup.h"
#include "App/Design/Switch.h"
#include "App/Navigation/Nav.h"
#include "Fixtures.h"
#include "Platform/Self/AppInfo.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QSignalSpy>

namespace {

// Spelled as a 64-bit value so that products such as 1432 * MiB do not overflow an int.
constexpr uint64_t MiB = uint64_t(1) << 20;

// The title is always built from the app name, so an empty app still gives a finding with a title;
// only the remedy then lacks a name.
Finding quitFinding(const QString& id, const QString& app, uint64_t gain = 900 * MiB)
{
    Finding f;
    f.id = id;
    f.title = app + QStringLiteral(" holds memory");
    f.remedy = Remedy::quitApp(app);
    f.gainBytes = gain;
    return f;
}

// The remedy ends pid 4711 whatever the id says. The tests that use it look at the gain and the
// id, not at the pid.
Finding endFinding(const QString& id, uint64_t gain)
{
    Finding f;
    f.id = id;
    f.remedy = Remedy::killTrees({ 4711 });
    f.gainBytes = gain;
    return f;
}

// Marks the snapshot as sampled, so its findings stand for a finished reading and not for a state
// before the first one.
Snapshot sample(QList<Finding> findings)
{
    Snapshot s;
    s.sampled = true;
    s.findings = std::move(findings);
    return s;
}

} // namespace

// QtTest runs the private slots in the order they are declared, except that initTestCase() comes
// first wherever it stands. A slot ending in _data fills the rows of the test with the same stem.
class TestComponents : public QObject {
    Q_OBJECT
private slots:
    // A scrolling area that follows the focus draws its frame only while it has the focus, and
    // still scrolls with the keys.
    void scrollAreaShowsItsFocus()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* button = new QPushButton(QStringLiteral("Before"), &window);
        auto* area = new QScrollArea(&window);
        area->setFrameShape(QFrame::NoFrame);
        auto* tall = new QWidget;
        // Far taller than the 300 pixel window, so there is something to scroll and Page Down can
        // move the bar.
        tall->setFixedSize(200, 2000);
        area->setWidget(tall);
        FocusFrame::follow(area);
        // Called a second time on purpose: following the same area twice must not add a second
        // frame, which the child count below checks.
        FocusFrame::follow(area);
        column->addWidget(button);
        column->addWidget(area);
        window.resize(300, 300);
        window.show();
        // Widgets get keyboard focus only in an active window, so the test waits for activation
        // before it sets or reads the focus.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(!FocusFrame::shown(area));
        // Taken while the button has the focus, as the picture to compare with once Tab has moved
        // the focus to the area.
        const QImage without = area->grab().toImage();
        QTest::keyClick(button, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), area);
        QVERIFY(FocusFrame::shown(area));
        QCOMPARE(area->findChildren<QWidget*>(QStringLiteral("focusFrame")).size(), 1);
        QVERIFY(area->grab().toImage() != without);
        // The frame must not swallow keys: the area still has to receive Page Down itself.
        QTest::keyClick(area, Qt::Key_PageDown);
        QVERIFY(area->verticalScrollBar()->value() > 0);
        QTest::keyClick(area, Qt::Key_Tab);
        QVERIFY(!FocusFrame::shown(area));
    }

    // Fixes the digit grouping, so that 1432 is written "1,432" on any machine.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The step lies just above 40: sizes up to and including 40 get 16 pixels, larger ones 32. The
    // row with 40.5 shows that the size is compared as a fraction and not rounded down first.
    void heroTopPadding_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<int>("top");
        QTest::newRow("28") << 28.0 << 16;
        QTest::newRow("exactly 40") << 40.0 << 16;
        QTest::newRow("40.5") << 40.5 << 32;
        QTest::newRow("41") << 41.0 << 32;
        QTest::newRow("56") << 56.0 << 32;
    }

    void heroTopPadding()
    {
        QFETCH(qreal, size);
        QFETCH(int, top);
        QCOMPARE(Hero::topPadding(size), top);
        // Checks the layout as well as the static function, so the hero is known to use the value.
        // Only the top margin depends on the size.
        Hero hero({ QStringLiteral("1.4"), QStringLiteral("GB"), false, size, QStringLiteral("you can free"), std::nullopt });
        QCOMPARE(hero.layout()->contentsMargins(), QMargins(24, top, 24, 12));
    }

    // Shows when the trailing view moves below the words for want of width.
    void heroStacks_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("words");
        QTest::addColumn<int>("trailing");
        QTest::addColumn<bool>("stacked");
        // 24 + words + 16 + 8 + 16 + trailing + 24
        QTest::newRow("exactly room") << 488 << 200 << 200 << false;
        // The fixed gaps add up to 88, so 200 + 200 needs 488. Exactly that much still fits side
        // by side, and one pixel less stacks.
        QTest::newRow("one short") << 487 << 200 << 200 << true;
        QTest::newRow("wide") << 1200 << 200 << 370 << false;
        // 88 + 190 + 370 = 648, which is more than 603.
        QTest::newRow("narrowest page") << 603 << 190 << 370 << true;
        // A trailing width of 0 means there is nothing to stack, so the answer is false even
        // though the words alone are wider than the page.
        QTest::newRow("no trailing view") << 100 << 400 << 0 << false;
    }

    void heroStacks()
    {
        QFETCH(int, width);
        QFETCH(int, words);
        QFETCH(int, trailing);
        QFETCH(bool, stacked);
        QCOMPARE(Hero::stacks(width, words, trailing), stacked);
    }

    void heroReadoutAndLine()
    {
        Hero hero({ QStringLiteral("1.4"), QStringLiteral("GB"), true, 40, QStringLiteral("you can free"), std::nullopt });
        QCOMPARE(hero.readout()->state(), Readout::State::live);
        // Delivers the pending layout requests first; otherwise the size hint could be read before
        // the layout has settled, and the two heights would not be comparable.
        QCoreApplication::sendPostedEvents();
        const int without = hero.sizeHint().height();
        auto* line = hero.findChild<ClampedLabel*>();
        QVERIFY(line);
        // The label exists even without a line of text, only hidden, so setContent() can show it
        // later without rebuilding the hero.
        QVERIFY(line->isHidden());

        // Starts from the current content and changes two fields, so a taller hint can come only
        // from the added line.
        Hero::Content content = hero.content();
        content.live = false;
        content.line = QStringLiteral("Only what is safe. You confirm first.");
        hero.setContent(content);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(hero.readout()->state(), Readout::State::resolved);
        QVERIFY(!line->isHidden());
        QVERIFY(hero.sizeHint().height() > without);
    }

    // The words beside the number are in the title-3 style: 15/13 of the body, regular weight.
    void heroLabelIsTitle3()
    {
        Hero hero({ QStringLiteral("2.4"), QStringLiteral("GB"), false, 40, QStringLiteral("spilled to disk"), std::nullopt });
        QWidget* label = nullptr;
        // The label is found through its accessible name, so this also checks that the words are
        // exposed to screen readers.
        for (QWidget* w : hero.findChildren<QWidget*>())
            if (w->accessibleName() == QStringLiteral("spilled to disk"))
                label = w;
        QVERIFY(label);
        // Compared with a tolerance because the point size is a fraction: a 13 point body gives
        // 15, a 10 point body about 11.54.
        QVERIFY(qAbs(label->font().pointSizeF() - QApplication::font().pointSizeF() * 15.0 / 13.0) < 0.01);
        QCOMPARE(label->font().weight(), QFont::Normal);
    }

    void clampedLines()
    {
        ClampedLabel label(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), 2);
        const QFontMetrics metrics(label.font());
        // About three words wide, so twelve words cannot fit on two lines and the last line has to
        // be cut.
        const int narrow = metrics.horizontalAdvance(QStringLiteral("one two three "));
        const QStringList shown = label.lines(narrow);
        QCOMPARE(shown.size(), 2);
        // The cut is marked with the single ellipsis character, not with three dots.
        QVERIFY(shown.last().endsWith(QChar(0x2026)));
        QCOMPARE(label.heightForWidth(narrow), 2 * metrics.lineSpacing());
        // Wide enough for all: one line, nothing cut.
        QCOMPARE(label.lines(10000), QStringList { label.text() });
        // Empty text takes no height at all, not the height of one blank line.
        ClampedLabel empty(QString(), 2);
        QCOMPARE(empty.heightForWidth(300), 0);
    }

    // A running text replaces the title and disables the button whatever the byte count is;
    // without one, the count alone decides.
    void freeButtonTexts_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("running");   // empty: none
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("busy");
        QTest::newRow("nothing") << quint64(0) << "" << "Nothing to free" << false << false;
        QTest::newRow("something") << quint64(1432 * MiB) << "" << "Free 1,432\u00a0MB" << true << false;
        QTest::newRow("running, something") << quint64(1432 * MiB) << "Ending 5 processes…" << "Ending 5 processes…" << false << true;
        QTest::newRow("running, nothing") << quint64(0) << "Ending…" << "Ending…" << false << true;
        // Any amount above zero enables this button, even one that rounds to 0 MB.
        // FreeOrQuitButton is stricter and treats such an amount as nothing, as its own table
        // shows.
        QTest::newRow("less than a MB") << quint64(1000) << "" << "Free 0\u00a0MB" << true << false;
    }

    void freeButtonTexts()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, running);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        QFETCH(bool, busy);
        // The table cannot hold "no text" directly, so an empty string stands for it and is turned
        // into nullopt here.
        const std::optional<QString> progress = running.isEmpty() ? std::nullopt : std::optional(running);
        int pressed = 0;
        FreeButton button(bytes, progress, false, [&] { ++pressed; });
        QCOMPARE(button.text(), title);
        QCOMPARE(button.isEnabled(), enabled);
        QCOMPARE(button.isBusy(), busy);
        QCOMPARE(button.toolTip(), QStringLiteral("Ends only what is safe to end, after you confirm"));
        // click() does nothing on a disabled button, so the handler must have run once or not at
        // all, in step with the enabled state.
        button.click();
        QCOMPARE(pressed, enabled ? 1 : 0);
    }

    // Each sample name selects a set of findings built in the test below. The rows fix the order
    // of choice: Free when it has something to show, else a quit that can be named and is not
    // dealt with, else a disabled Free.
    void freeOrQuit_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QStringList>("done");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("only quitting helps") << "quit" << QStringList() << "" << "Quit chrome…" << true;
        // The quit keeps its own title while a Free runs and is only disabled; the progress text
        // does not appear on it.
        QTest::newRow("quit disabled while a Free runs") << "quit" << QStringList() << "Ending…" << "Quit chrome…" << false;
        QTest::newRow("quit already dealt with: Free, even with nothing")
            << "quit" << QStringList { "holder:chrome" } << "" << "Nothing to free" << false;
        QTest::newRow("something freeable: Free, never the quit") << "both" << QStringList() << "" << "Free 640 MB" << true;
        QTest::newRow("a quit without an app name") << "unnamed" << QStringList() << "" << "Nothing to free" << false;
        QTest::newRow("nothing at all") << "none" << QStringList() << "" << "Nothing to free" << false;
        // Free's only item holds under 1 MB: the quit leads, never a "Free 0 MB".
        QTest::newRow("a 0 MB Free beside a quit") << "tiny" << QStringList() << "" << "Quit chrome…" << true;
        QTest::newRow("a 0 MB Free alone") << "tinyAlone" << QStringList() << "" << "Nothing to free" << false;
    }

    void freeOrQuit()
    {
        QFETCH(QString, sample);
        QFETCH(QStringList, done);
        QFETCH(QString, running);
        QFETCH(QString, title);
        QFETCH(bool, enabled);

        QList<Finding> findings;
        if (sample == "quit" || sample == "both")
            findings.append(quitFinding(QStringLiteral("holder:chrome"), QStringLiteral("chrome")));
        if (sample == "both")
            findings.append(endFinding(QStringLiteral("orphan:4711"), 640 * MiB));
        if (sample == "tiny")
            findings.append(quitFinding(QStringLiteral("holder:chrome"), QStringLiteral("chrome")));
        // 300 * 1024 bytes is 307,200, less than one MB, so Free would show 0 MB.
        if (sample == "tiny" || sample == "tinyAlone")
            findings.append(endFinding(QStringLiteral("orphan:4712"), 300 * 1024));
        if (sample == "unnamed")
            findings.append(quitFinding(QStringLiteral("holder:x"), QString()));
        QList<Finding> quitCalls;
        int frees = 0;
        FreeOrQuitButton button(false, [&] { ++frees; }, [&](const Finding& f) { quitCalls.append(f); });
        // The :: reaches the helper function, which the fetched string named sample hides.
        button.setState(::sample(findings), running.isEmpty() ? std::nullopt : std::optional(running), done);
        QCOMPARE(button.button()->text(), title);
        QCOMPARE(button.button()->isEnabled(), enabled);
        QCOMPARE(button.button()->isHidden(), false);
        // The offer and the visible title must agree, so the title expected by the row also gives
        // the expected answer here.
        QCOMPARE(button.offersQuit(), title.startsWith("Quit"));
        if (button.offersQuit()) {
            QVERIFY(button.freeButton()->isHidden());
            QCOMPARE(button.button()->toolTip(),
                     QStringLiteral("Asks chrome to quit, like Ctrl+Q, after you confirm. Free has nothing safe to end."));
            button.button()->click();
            // In the row with a running Free the quit is shown but disabled, so its click must not
            // reach the handler.
            QCOMPARE(quitCalls.size(), enabled ? 1 : 0);
            if (enabled)
                QCOMPARE(quitCalls[0].id, QStringLiteral("holder:chrome"));
        } else {
            QVERIFY(button.quitButton()->isHidden());
        }
        // Free is not pressed in this test, so a count above zero would mean that a quit click had
        // gone to the wrong handler.
        QCOMPARE(frees, 0);
    }

    // The offer itself: a headline finding that is no quit, or one dealt with, is never offered.
    void offered()
    {
        // The same finding is tried with an empty list and with its own id in the list, so only
        // the id can explain the different answers.
        const Finding chrome = quitFinding(QStringLiteral("holder:chrome"), QStringLiteral("chrome"));
        QCOMPARE(FreeOrQuitButton::offered(chrome, {}), std::optional(chrome));
        QVERIFY(!FreeOrQuitButton::offered(chrome, { QStringLiteral("holder:chrome") }));
        // Keeps the id and title and changes only the remedy: the kind of remedy decides, not the
        // "holder:" id.
        Finding ends = chrome;
        ends.remedy = Remedy::killTrees({ 1 });
        QVERIFY(!FreeOrQuitButton::offered(ends, {}));
        QVERIFY(!FreeOrQuitButton::offered(std::nullopt, {}));
    }

    void freeOrQuitFrees()
    {
        int frees = 0;
        FreeOrQuitButton button(true, [&] { ++frees; }, [](const Finding&) { });
        // Two findings that end processes are added up: 640 + 2 = 642 MiB.
        button.setState(sample({ endFinding("orphan:4711", 640 * MiB), endFinding("orphan:4712", 2 * MiB) }), std::nullopt, {});
        // The cast gives both sides the same pointer type for the comparison.
        QCOMPARE(button.button(), static_cast<AmberButton*>(button.freeButton()));
        QCOMPARE(button.button()->text(), QStringLiteral("Free 642\u00a0MB"));
        QVERIFY(button.button()->isLarge());
        button.button()->click();
        QCOMPARE(frees, 1);
    }

    void infoButtonOpensItsSheet()
    {
        Nav nav;
        InfoButton button(Info::page(Destination::disk), &nav);
        QCOMPARE(button.toolTip(), QStringLiteral("More about this"));
        QCOMPARE(button.accessibleName(), QStringLiteral("More information"));
        // The spy must exist before the click, as it records only signals sent after it was made.
        QSignalSpy changed(&nav, &Nav::infoChanged);
        button.click();
        QCOMPARE(nav.info(), std::optional(Info::page(Destination::disk)));
        QCOMPARE(changed.size(), 1);
        // A button outliving its navigation state does nothing.
        auto owned = std::make_unique<Nav>();
        InfoButton orphan(Info::autopilot(), owned.get());
        // Destroys the Nav before the click. The button must notice this; following a stale
        // pointer here could crash the test.
        owned.reset();
        orphan.click();
    }

    void rowDividerInset()
    {
        // Rows are read back by index below, so the order in which they are added matters: the
        // casts assume dividers at positions 1 and 2.
        RowGroup group;
        auto* first = new QWidget;
        first->setFixedHeight(40);
        group.addRow(first);
        group.addRow(new RowDivider);
        group.addRow(new RowDivider(16));
        QCOMPARE(group.rows()->count(), 3);
        QCOMPARE(group.rows()->spacing(), 0);
        QCOMPARE(group.rows()->contentsMargins(), QMargins());
        // 60 is the inset of a divider made without an argument; the next one shows that a given
        // value replaces it.
        QCOMPARE(static_cast<RowDivider*>(group.rows()->itemAt(1)->widget())->inset(), 60);
        QCOMPARE(static_cast<RowDivider*>(group.rows()->itemAt(2)->widget())->inset(), 16);
    }

    void betaBadgeReadsTheVersion()
    {
        // The override has to come before the badge is built. Each check makes a new badge, so the
        // second one sees the empty version and reads "dev".
        AppInfo::overrideForTests(QStringLiteral("1.4.0"), {});
        QCOMPARE(BetaBadge().text(), QStringLiteral("Beta 1.4.0"));
        AppInfo::overrideForTests(QString(), {});
        QCOMPARE(BetaBadge().text(), QStringLiteral("Beta dev"));
    }

    // The custom-drawn controls take focus from Tab and draw a focus ring while the keyboard holds it.
    void customControlsShowKeyboardFocus_data()
    {
        QTest::addColumn<QString>("control");
        for (const char* name : {"amber", "free", "switch", "info", "picker"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void customControlsShowKeyboardFocus()
    {
        QFETCH(QString, control);
        // Declared before the window so that it is destroyed after it, and the info button never
        // outlives its Nav in this test.
        Nav nav;
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        column->addWidget(before);
        QWidget* target = nullptr;
        if (control == QLatin1String("amber"))
            target = new AmberButton(QStringLiteral("Move to Trash…"), false, &window);
        else if (control == QLatin1String("free"))
            target = new FreeButton(640ull << 20, std::nullopt, false, [] {}, &window);
        else if (control == QLatin1String("switch"))
            target = new Switch(&window);
        else if (control == QLatin1String("info"))
            target = new InfoButton(Info::page(Destination::sessions), &nav, &window);
        else
            target = new ModePicker({{1, QStringLiteral("Cards")}, {2, QStringLiteral("Map")}}, 1, &window);
        column->addWidget(target);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Puts the focus on the line edit first, so the next picture shows the control without its
        // ring and Tab has a known start.
        before->setFocus(Qt::OtherFocusReason);
        const QImage unfocused = target->grab().toImage();
        QTest::keyClick(before, Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        // A control may pass the focus to a child, so the focused widget may be the target itself
        // or lie inside it. On failure the message names the class that got the focus instead.
        QVERIFY2(focused == target || target->isAncestorOf(focused),
                 focused ? focused->metaObject()->className() : "nothing");
        QVERIFY(focused->focusPolicy() & Qt::TabFocus);
        // The picture is taken of the whole control, so a ring drawn by a child counts too.
        QVERIFY(target->grab().toImage() != unfocused);
    }
};

MIREV_TEST_WIDGETS_MAIN(TestComponents)
#include "tst_app_components.moc"
