// Tests of the confirmation: a finding's tone, the dialog's rows and height, its keys and the "confirm" line.
#include "App/Panel/Confirm.h"

#include "ScriptedAsker.h"
#include "TestSupport.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QtTest>

namespace {

// The number goes into the program name, so the rows of one list differ. Sentence and amount can
// be replaced, but the tone is always safe.
EvidenceLine line(int i, const QString& sentence = QStringLiteral("A sentence."), const QString& amount = QStringLiteral("12 MB"))
{
    return {Tone::safe, QStringLiteral("Program %1").arg(i), sentence, amount, IconRef::symbol(QStringLiteral("terminal"))};
}

QList<EvidenceLine> lines(int n)
{
    QList<EvidenceLine> list;
    for (int i = 0; i < n; ++i)
        list.append(line(i));
    return list;
}

// Title and verb stay the same for any number of programs, so tests can compare them with fixed
// text; only the lists and the message vary.
Confirmation question(int ends = 1, int leftAlone = 0, const QString& message = QStringLiteral("Frees 12 MB."))
{
    Confirmation c;
    c.title = QStringLiteral("End 1 program?");
    c.message = message;
    c.verb = QStringLiteral("End 1 program");
    c.ends = lines(ends);
    c.leftAlone = lines(leftAlone);
    return c;
}

// One call of the log function, kept so that a test can check how often and with which fields it
// was called.
struct Logged {
    QString kind;
    QJsonObject fields;
};

} // namespace

class TestConfirm : public QObject {
    Q_OBJECT

private slots:
    // The rows fix the order of precedence: a never reason wins over a caution, and a caution wins
    // over the kind of remedy. The kind counts only when neither text is set, giving advice for
    // advice and disk scans, and safe for ending trees or quitting.
    void toneOfAFinding_data()
    {
        QTest::addColumn<bool>("never");
        QTest::addColumn<bool>("caution");
        QTest::addColumn<int>("remedy");
        QTest::addColumn<Tone>("tone");
        // The kinds travel through the table as int, and the test turns them back into
        // Remedy::Kind.
        const int kill = int(Remedy::Kind::killTrees), quit = int(Remedy::Kind::quitApp);
        const int advice = int(Remedy::Kind::advice), disk = int(Remedy::Kind::scanDisk);
        QTest::newRow("never and caution") << true << true << kill << Tone::never;
        QTest::newRow("never on advice") << true << false << advice << Tone::never;
        QTest::newRow("caution") << false << true << kill << Tone::caution;
        QTest::newRow("caution on a disk scan") << false << true << disk << Tone::caution;
        QTest::newRow("disk scan") << false << false << disk << Tone::advice;
        QTest::newRow("advice") << false << false << advice << Tone::advice;
        QTest::newRow("trees") << false << false << kill << Tone::safe;
        QTest::newRow("quit") << false << false << quit << Tone::safe;
    }
    void toneOfAFinding()
    {
        QFETCH(bool, never);
        QFETCH(bool, caution);
        QFETCH(int, remedy);
        QFETCH(Tone, tone);
        Finding f;
        f.remedy.kind = Remedy::Kind(remedy);
        // An unset reason is left as the default Finding has it, so the test depends on presence,
        // not on the wording.
        if (never)
            f.neverReason = QStringLiteral("a database");
        if (caution)
            f.caution = QStringLiteral("busy");
        QCOMPARE(::tone(f), tone);
    }

    void linesAreEqualOnlyInAllFields()
    {
        const EvidenceLine a = line(1);
        EvidenceLine b = a;
        QCOMPARE(a, b);
        // Equal lines must have equal hashes, or they could not serve as keys in a hash. The
        // reverse is not required, so no check demands different hashes for different lines.
        QCOMPARE(qHash(a), qHash(b));
        b.tone = Tone::caution;
        QVERIFY(a != b);
        b = a;
        // The text of the icon stays the same and only its sort changes from symbol to app, so
        // equality must look at more than the text.
        b.icon = IconRef::app(a.icon.text);
        QVERIFY(a != b);
    }

    // At most six rows are drawn and the rest is summed up in one line: 7 gives 6 rows and "+ 1
    // more", 20 gives 6 and "+ 14 more".
    void rowsAndMoreLine_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("more");
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("one") << 1 << 1 << 0;
        QTest::newRow("six") << 6 << 6 << 0;
        QTest::newRow("seven") << 7 << 6 << 1;
        QTest::newRow("twenty") << 20 << 6 << 14;
    }
    void rowsAndMoreLine()
    {
        QFETCH(int, count);
        QFETCH(int, shown);
        QFETCH(int, more);
        QCOMPARE(Confirm::rows(count), (Confirm::Rows{shown, more}));

        // The same counts are checked in a real dialog, so the drawn rows cannot drift away from
        // Confirm::rows().
        ConfirmDialog dialog(question(count));
        auto* box = dialog.findChild<QWidget*>(QStringLiteral("willEnd"));
        // With nothing to end there is no box at all, rather than an empty one, so the remaining
        // checks have nothing to look at.
        QCOMPARE(box != nullptr, count > 0);
        if (!box)
            return;
        QCOMPARE(box->findChildren<QWidget*>(QStringLiteral("row")).size(), shown);
        auto* moreLine = box->findChild<QLabel*>(QStringLiteral("more"));
        QCOMPARE(moreLine != nullptr, more > 0);
        if (moreLine)
            QCOMPARE(moreLine->text(), QStringLiteral("+ %1 more").arg(more));
    }

    void boxesShowOnlyWhatTheyHold()
    {
        // With both lists empty, only the boxes disappear; the footnote and both buttons stay.
        ConfirmDialog bare(question(0, 0));
        QVERIFY(!bare.findChild<QWidget*>(QStringLiteral("willEnd")));
        QVERIFY(!bare.findChild<QWidget*>(QStringLiteral("staysRunning")));
        QVERIFY(bare.findChild<QLabel*>(QStringLiteral("footnote")));
        QVERIFY(bare.findChild<QPushButton*>(QStringLiteral("verb")));
        QVERIFY(bare.findChild<QPushButton*>(QStringLiteral("cancel")));

        Confirmation c = question(0, 2);
        // The first row loses its sentence and the second its amount, so each missing part is
        // checked beside a part that is still there. A label is left out entirely when its text is
        // empty.
        c.leftAlone[0].line.clear();
        c.leftAlone[1].amount.clear();
        ConfirmDialog dialog(c);
        QVERIFY(!dialog.findChild<QWidget*>(QStringLiteral("willEnd")));
        const auto rows = dialog.findChild<QWidget*>(QStringLiteral("staysRunning"))->findChildren<QWidget*>(QStringLiteral("row"));
        QCOMPARE(rows.size(), 2);
        QVERIFY(!rows[0]->findChild<QLabel*>(QStringLiteral("line")));
        QVERIFY(rows[0]->findChild<QLabel*>(QStringLiteral("amount")));
        QVERIFY(rows[1]->findChild<QLabel*>(QStringLiteral("line")));
        QVERIFY(!rows[1]->findChild<QLabel*>(QStringLiteral("amount")));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("footnote"))->text(),
                 QStringLiteral("Mirev checks each one is still the same program, asks it to stop, and tells you if anything doesn't."));
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("verb"))->text(), c.verb);
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("cancel"))->text(), QStringLiteral("Cancel"));
        // Cancel is the default button, so an Enter pressed without thinking ends nothing.
        QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("cancel"))->isDefault());
        // The verb is pressed by Enter only while it has the focus.
        QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("verb"))->autoDefault());
        QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("verb"))->isDefault());
    }

    void aLongMessageMakesTheDialogTallerNeverCut()
    {
        ConfirmDialog shortOne(question(2, 1));
        // 22 characters repeated 30 times give 660, enough to wrap over many lines at the fixed
        // width.
        const QString long_ = QStringLiteral("Frees about 1 234 MB. ").repeated(30);
        ConfirmDialog longOne(question(2, 1, long_));
        for (ConfirmDialog* d : {&shortOne, &longOne}) {
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d));
            QCOMPARE(d->width(), ConfirmDialog::contentWidth);
            // The width is fixed and the height follows from the layout for that width, which has
            // to include the wrapped message.
            QCOMPARE(d->height(), d->layout()->totalHeightForWidth(ConfirmDialog::contentWidth));
            auto* message = d->findChild<QLabel*>(QStringLiteral("message"));
            // A label lower than the height its wrapped text needs would cut off lines. The next
            // check keeps its bottom edge inside the dialog.
            QVERIFY(message->height() >= message->heightForWidth(message->width()));
            QVERIFY(message->geometry().bottom() < d->height());
        }
        // The margin of 100 pixels means the message has added several lines, not just a small
        // rounding difference.
        QVERIFY(longOne.height() > shortOne.height() + 100);
    }

    // Each row opens a real dialog, presses one key and expects one answer. Escape cancels
    // wherever the focus is, while Return follows the focus.
    void keysAnswerAndLogOnce_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("tabToVerb"); // Shift+Tab from Cancel before the key
        QTest::newRow("Return presses Cancel") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << false;
        QTest::newRow("Enter presses Cancel") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << false;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false << false;
        // The one key that confirms while the focus is still on Cancel.
        QTest::newRow("Ctrl+Backspace confirms") << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << true << false;
        // Enter presses the button the focus frame stands on.
        QTest::newRow("Return with the focus on the verb") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << true;
        QTest::newRow("Escape with the focus on the verb") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false << true;
    }
    void keysAnswerAndLogOnce()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, confirmed);
        QFETCH(bool, tabToVerb);
        QList<Logged> log;
        Confirm confirm([&](const QString& kind, const QJsonObject& fields) { log.append({kind, fields}); });
        // Counts the requests to close the popover, which have to be sent before the dialog
        // appears.
        QSignalSpy closed(&confirm, &Asker::closePopover);
        bool shown = false;
        // Stays at -1 if the timer function never gets that far, which no real count can be.
        int closedBeforeShown = -1;
        // ask() does not return until the dialog is answered, so the steps are queued first and
        // run inside the dialog's own event loop. A failed check in here leaves only this
        // function, not the test.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            shown = true;
            closedBeforeShown = closed.size();
            QVERIFY(dialog->isModal());
            QCOMPARE(dialog->width(), ConfirmDialog::contentWidth);
            auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancel"));
            auto* verb = dialog->findChild<QPushButton*>(QStringLiteral("verb"));
            // The focus may arrive a little after the dialog is shown, so this waits. The key
            // press below would otherwise not start from Cancel.
            QTRY_VERIFY(cancel->hasFocus());
            if (tabToVerb) {
                QTest::keyClick(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
                QVERIFY(verb->hasFocus());
                // Qt makes an auto-default button the default one while it has the focus, which is
                // why Return then presses the verb.
                QVERIFY(verb->isDefault());
            }
            QTest::keyClick(dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        });
        const bool answer = confirm.ask(question(3, 1));
        // Without this, a timer function that stopped at its first check could go unnoticed.
        QVERIFY(shown);
        QCOMPARE(closedBeforeShown, 1);
        QCOMPARE(answer, confirmed);
        // Exactly one entry for each question, whichever way it was answered.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].kind, QStringLiteral("confirm"));
        // QJsonObject returns its keys sorted, so the expected list is in alphabetical order. It
        // also rules out extra fields.
        QCOMPARE(log[0].fields.keys(), (QStringList{"active", "confirmed", "seconds", "title"}));
        QCOMPARE(log[0].fields.value("title").toString(), QStringLiteral("End 1 program?"));
        QCOMPARE(log[0].fields.value("confirmed").toBool(), confirmed);
        QVERIFY(log[0].fields.value("seconds").isDouble());
        // The time depends on the machine, so only its type and sign are checked.
        QVERIFY(log[0].fields.value("seconds").toDouble() >= 0);
        QVERIFY(log[0].fields.value("active").isBool());
        // The dialog must be gone by the time ask() has returned.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void theButtonsAnswerToo()
    {
        for (const bool verb : {true, false}) {
            // Made without a log function, so this also shows that asking works when nothing
            // listens.
            Confirm confirm;
            // Capturing by reference is fine here because ask() runs the function and returns
            // before the loop variable goes out of scope.
            QTimer::singleShot(0, this, [&] {
                auto* dialog = QApplication::activeModalWidget();
                QVERIFY(dialog);
                dialog->findChild<QPushButton*>(verb ? QStringLiteral("verb") : QStringLiteral("cancel"))->click();
            });
            QCOMPARE(confirm.ask(question()), verb);
        }
    }

    // The real dialog stands above the window that asked, as its transient, and is modal.
    void theDialogIsATransientOfTheAskingWindow()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        // The asking window is the active one, so it has to be active before ask() is called.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Confirm confirm;
        bool checked = false;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QVERIFY(dialog->windowHandle());
            // The link is made between the native windows, so it is compared through
            // windowHandle() and not through the widget's parent.
            QCOMPARE(dialog->windowHandle()->transientParent(), window.windowHandle());
            // Its own window, not a child the asking window owns.
            QVERIFY(!dialog->parentWidget());
            checked = true;
            // Closes the dialog so that ask() can return; rejecting counts as a "no".
            dialog->reject();
        });
        QVERIFY(!confirm.ask(question()));
        QVERIFY(checked);
    }

    // A press on the dialog's ground and a drag move it by as much as the pointer moved.
    void aDragOnTheGroundMovesTheDialog()
    {
        ConfirmDialog dialog(question(2, 1), nullptr, false);
        // Sets the size before the dialog is moved and shown, so the ground point worked out below
        // matches the final layout.
        dialog.fitToContent();
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QPoint before = dialog.pos();
        // Left of the buttons on the last line: nothing but the ground.
        auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("cancel"));
        // 12 pixels in from the left edge, at half the height of the Cancel button. The next line
        // makes sure that no label or button lies under this point.
        const QPoint ground(12, cancel->mapTo(&dialog, QPoint(0, cancel->height() / 2)).y());
        QVERIFY(dialog.childAt(ground) == dialog.view() || !dialog.childAt(ground));
        QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, ground);
        // A move event names no button of its own but lists the left one as held, which is what
        // marks it as a drag. The global position is given as well and is shifted by the same 40
        // and 30 pixels.
        QMouseEvent move(QEvent::MouseMove, QPointF(ground + QPoint(40, 30)), dialog.mapToGlobal(QPointF(ground + QPoint(40, 30))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, ground + QPoint(40, 30));
        // Waits for the result, since a window's new position may be reported with a delay.
        QTRY_COMPARE(dialog.pos(), before + QPoint(40, 30));
    }

    // Without a compositor the dialog is opaque and square, so no black corners show; with one it
    // is translucent and its corners are clear.
    void squareWithoutACompositor_data()
    {
        QTest::addColumn<bool>("rounded");
        QTest::newRow("composited") << true;
        QTest::newRow("no compositor") << false;
    }
    void squareWithoutACompositor()
    {
        QFETCH(bool, rounded);
        // The offscreen platform has no compositor, so both cases are forced through the
        // constructor argument instead of being detected.
        QVERIFY(!ConfirmDialog::composited()); // offscreen has none
        ConfirmDialog dialog(question(), nullptr, rounded);
        dialog.fitToContent();
        QCOMPARE(dialog.testAttribute(Qt::WA_TranslucentBackground), rounded);
        QCOMPARE(dialog.view()->rounded(), rounded);
        const QImage picture = dialog.grab().toImage();
        const QColor corner = picture.pixelColor(0, 0);
        // The pixel in the very corner tells the two shapes apart: fully opaque (255) when square,
        // and less than that when the rounding leaves it clear.
        QCOMPARE(corner.alpha() == 255, !rounded);
    }

    void aScriptedAskerRecordsAndLogsLikeTheDialog()
    {
        QList<Logged> log;
        // Two answers are scripted but three questions follow, so the third one shows what happens
        // when the script has run out: the answer is false.
        ScriptedAsker asker({true, false}, false, [&](const QString& kind, const QJsonObject& fields) { log.append({kind, fields}); });
        QSignalSpy closed(&asker, &Asker::closePopover);
        QVERIFY(asker.ask(question(1)));
        QVERIFY(!asker.ask(question(2)));
        QVERIFY(!asker.ask(question(3)));
        QCOMPARE(asker.asked.size(), 3);
        // The questions are kept whole and in order, so index 1 holds the second one, with its two
        // programs.
        QCOMPARE(asker.asked[1], question(2));
        // The signal and the log entry come once for each question, also for the one beyond the
        // script, as with the real dialog.
        QCOMPARE(closed.size(), 3);
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0].fields.value("confirmed").toBool(), true);
        QCOMPARE(log[1].fields.value("confirmed").toBool(), false);
    }
};

MIREV_TEST_WIDGETS_MAIN(TestConfirm)
#include "tst_app_confirm.moc"
