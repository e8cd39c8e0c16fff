// Tests of the tones, verdict marks, readouts, the amber button and the mode picker.
#include "App/Design/AmberButton.h"
#include "App/Design/ModePicker.h"
#include "App/Design/Readout.h"
#include "App/Design/Tone.h"
#include "App/Design/VerdictMark.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QSignalSpy>

namespace {

// Checks the small design widgets and the rules behind them: tones, verdict marks, readouts, the
// filled button and the mode picker. Most rules are static functions that take their state and a
// palette, so tables can walk through the combinations without showing a window; the widgets are
// then built to see that they use the same rules. Enum values travel through the tables as ints
// and are cast back in the test slot. The body font is set once before the other slots, since the
// expected point sizes and text widths rest on it.
QPalette paletteWithWindow(const QColor& window, const QColor& text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

const QPalette light = paletteWithWindow(QColor(0xF0, 0xF0, 0xF0), Qt::black);
const QPalette dark = paletteWithWindow(QColor(0x24, 0x24, 0x24), Qt::white);

// Works on its own copy of the colour. Expected translucent colours are built through setAlphaF
// because QColor rounds alpha to 16 bits, and an exact comparison needs the same rounding on both
// sides.
QColor faded(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

class TestDesignViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The design's body size, so that sizes in points read as the design gives them.
        QFont body = QApplication::font();
        // Set once for the whole run, before the first test slot; widgets built later start from
        // this application font.
        body.setPointSizeF(13);
        QApplication::setFont(body);
    }

    void tonesReadOnlyTheirFourRawTexts_data()
    {
        QTest::addColumn<QString>("raw");
        // -1 marks a text that must not be read as a tone. It is outside the enum values used
        // here, so the test slot checks for it before casting.
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("word");
        QTest::newRow("safe") << "safe" << int(Tone::safe) << "safe";
        QTest::newRow("caution") << "caution" << int(Tone::caution) << "asks first";
        QTest::newRow("never") << "never" << int(Tone::never) << "left alone";
        QTest::newRow("advice") << "advice" << int(Tone::advice) << "tip";
        QTest::newRow("capitalised") << "Safe" << -1 << "";
        // Input is matched as it stands: neither case nor surrounding blanks are forgiven.
        QTest::newRow("blank around") << " safe" << -1 << "";
        QTest::newRow("empty") << "" << -1 << "";
        // The shown word is output only. "asks first" is what caution displays, yet reading it
        // back gives no tone.
        QTest::newRow("a word, not a raw text") << "asks first" << -1 << "";
    }

    void tonesReadOnlyTheirFourRawTexts()
    {
        QFETCH(QString, raw);
        QFETCH(int, tone);
        QFETCH(QString, word);
        const std::optional<Tone> read = Tones::fromRawValue(raw);
        if (tone < 0) {
            QVERIFY(!read);
            return;
        }
        QCOMPARE(read, std::optional(Tone(tone)));
        // Reading and writing must be inverse: the text that was read has to come out again
        // unchanged.
        QCOMPARE(Tones::rawValue(*read), raw);
        QCOMPARE(Tones::word(*read), word);
    }

    void toneColours()
    {
        QCOMPARE(Tones::color(Tone::safe, light), QColor(0x1B, 0x68, 0x3E));
        QCOMPARE(Tones::color(Tone::caution, dark), QColor(0xED, 0xA9, 0x7C));
        QCOMPARE(Tones::color(Tone::never, light), QColor(0xA5, 0x34, 0x2B));
        // Advice shares the palette's secondary colour, unlike the other three tones, which are
        // compared with fixed colours.
        QCOMPARE(Tones::color(Tone::advice, light), RVColor::secondary(light));
    }

    void verdictMarkWordAndAnnouncement()
    {
        // A word passed in replaces the tone's own in both the display and the accessible name;
        // without one, as in the second mark, both fall back to the tone's word.
        VerdictMark given(Tone::safe, QStringLiteral("ends"));
        QCOMPARE(given.shownWord(), QStringLiteral("ends"));
        QCOMPARE(given.accessibleName(), QStringLiteral("Verdict: ends"));
        VerdictMark plain(Tone::caution);
        QCOMPARE(plain.shownWord(), QStringLiteral("asks first"));
        QCOMPARE(plain.accessibleName(), QStringLiteral("Verdict: asks first"));
        // The word never wraps or truncates: the mark is as wide as the shape, the gap and the word.
        QCOMPARE(plain.sizeHint().width(), 8 + 5 + QFontMetrics(RVFont::rvVerdictWord()).horizontalAdvance("asks first"));
    }

    void verdictMarkColour_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<bool>("onAmber");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("colour");
        const QColor onSignal(0x24, 0x18, 0x0A);
        QTest::newRow("never") << int(Tone::never) << false << false << QColor(0xA5, 0x34, 0x2B);
        QTest::newRow("never in a selected row") << int(Tone::never) << false << true << onSignal;
        QTest::newRow("safe on amber") << int(Tone::safe) << true << false << onSignal;
        // Either condition alone already replaces the tone's colour, and both together give the
        // same result, so the two flags do not need an order of precedence.
        QTest::newRow("advice on amber in a selected row") << int(Tone::advice) << true << true << onSignal;
    }

    void verdictMarkColour()
    {
        QFETCH(int, tone);
        QFETCH(bool, onAmber);
        QFETCH(bool, selected);
        QFETCH(QColor, colour);
        // The table's selected flag is turned into the prominence that a selected row carries.
        QCOMPARE(VerdictMark::colorFor(Tone(tone), onAmber, selected ? Prominence::increased : Prominence::standard, light),
                 colour);
    }

    void readoutTextsAndColour_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("unitShown");
        QTest::addColumn<QColor>("colour");
        const QColor onSignal(0x24, 0x18, 0x0A);
        QTest::newRow("live") << int(Readout::State::live) << false << "1.4" << true << QColor(0x85, 0x4F, 0x00);
        QTest::newRow("resolved") << int(Readout::State::resolved) << false << "1.4" << true << QColor(Qt::black);
        // While pending, the passed number is ignored: a dash appears in its place and the unit is
        // left out, so no outdated figure is shown beside a unit.
        QTest::newRow("pending") << int(Readout::State::pending) << false << "—" << false << RVColor::secondary(light);
        QTest::newRow("live, selected") << int(Readout::State::live) << true << "1.4" << true << onSignal;
        QTest::newRow("resolved, selected") << int(Readout::State::resolved) << true << "1.4" << true << onSignal;
        // Selection changes the colour of live and resolved readouts but not of a pending one,
        // which keeps the secondary colour.
        QTest::newRow("pending, selected") << int(Readout::State::pending) << true << "—" << false << RVColor::secondary(light);
    }

    void readoutTextsAndColour()
    {
        QFETCH(int, state);
        QFETCH(bool, selected);
        QFETCH(QString, number);
        QFETCH(bool, unitShown);
        QFETCH(QColor, colour);
        const auto s = Readout::State(state);
        QCOMPARE(Readout::numberText(QStringLiteral("1.4"), s), number);
        // The unit is an optional, so a hidden unit is absent rather than an empty text.
        QCOMPARE(Readout::unitText(QStringLiteral("GB"), s).has_value(), unitShown);
        QCOMPARE(Readout::colorFor(s, selected ? Prominence::increased : Prominence::standard, light), colour);

        Readout readout(QStringLiteral("1.4"), QStringLiteral("GB"), 40, s);
        // The accessible name follows what is visible: "1.4 GB" with a unit, the dash alone while
        // pending.
        QCOMPARE(readout.accessibleName(), unitShown ? number + " GB" : number);
        QCOMPARE(readout.numberFont().pointSizeF(), 40.0);
        QCOMPARE(readout.numberFont().weight(), QFont::DemiBold);
        // Half of the 40 points given to the number.
        QCOMPARE(readout.unitFont().pointSizeF(), 20.0);
    }

    void amberButtonLook_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("label");
        QTest::addColumn<qreal>("opacity");
        const QColor fill(0xEB, 0xA9, 0x41), hover(0xE2, 0x9A, 0x2C), onSignal(0x24, 0x18, 0x0A);
        const QColor grey = faded(Qt::black, 0.08);
        QTest::newRow("at rest") << true << false << false << fill << onSignal << 1.0;
        QTest::newRow("hovered") << true << true << false << hover << onSignal << 1.0;
        QTest::newRow("pressed") << true << true << true << hover << onSignal << 0.85;
        // A press gives the hover fill even when no hover was recorded, for example when the
        // button is pressed from the keyboard; only the opacity tells pressed from hovered.
        QTest::newRow("pressed without hover") << true << false << true << hover << onSignal << 0.85;
        QTest::newRow("disabled") << false << false << false << grey << RVColor::secondary(light) << 1.0;
        QTest::newRow("disabled keeps grey while hovered") << false << true << false << grey << RVColor::secondary(light) << 1.0;
        // Disabled wins over the other two flags: the grey fill stays and the opacity remains 1.0,
        // so a dead button does not appear to react.
        QTest::newRow("disabled and pressed") << false << true << true << grey << RVColor::secondary(light) << 1.0;
    }

    void amberButtonLook()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, hovered);
        QFETCH(bool, pressed);
        QFETCH(QColor, fill);
        QFETCH(QColor, label);
        QFETCH(qreal, opacity);
        const AmberButtonStyle::Look look = AmberButtonStyle::look(enabled, hovered, pressed, light);
        QCOMPARE(look.fill, fill);
        QCOMPARE(look.label, label);
        QCOMPARE(look.opacity, opacity);
        // The border is compared outside the table because it is the same on all rows, disabled
        // ones included.
        QCOMPARE(look.border, faded(Qt::black, 0.14));
    }

    void amberButtonTracksHover()
    {
        AmberButton button(QStringLiteral("Free 850 MB"));
        // The expected fills are those of the light appearance, so the button gets its own palette
        // instead of the desktop's.
        button.setPalette(light);
        QVERIFY(!button.isHovered());
        // The events are sent straight to the button and handled before sendEvent returns, so no
        // real pointer or shown window is involved.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&button, &enter);
        QVERIFY(button.isHovered());
        QCOMPARE(button.look().fill, QColor(0xE2, 0x9A, 0x2C));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QVERIFY(!button.isHovered());
        QCOMPARE(button.look().fill, QColor(0xEB, 0xA9, 0x41));
    }

    void amberButtonWidths()
    {
        QWidget host;
        auto* layout = new QHBoxLayout(&host);
        // Without margins the two buttons and the spacing between them fill the host's 600 pixels,
        // which the sum below relies on.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* normal = new AmberButton(QStringLiteral("Quit chrome…"));
        auto* large = new AmberButton(QStringLiteral("Free 850 MB"), true);
        layout->addWidget(normal);
        layout->addWidget(large);
        host.resize(600, 60);
        host.show();
        // The layout gives the buttons their final widths when the window is shown, so measuring
        // earlier would read unsettled sizes.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const int label = QFontMetrics(RVFont::rvLabel()).horizontalAdvance("Quit chrome…");
        // The normal button hugs its label with 12 pixels on each side; the large one takes up
        // what is left of the row.
        QCOMPARE(normal->width(), label + 2 * 12);
        QCOMPARE(large->width(), 600 - normal->width() - layout->spacing());
        QVERIFY(normal->height() >= 26);
        // 26 is a floor, not a fixed height: a font taller than that makes the button grow, so the
        // label is not cut off. The large button follows the same rule with 34.
        QCOMPARE(normal->minimumSizeHint().height(), qMax(26, QFontMetrics(RVFont::rvLabel()).height()));
        QCOMPARE(large->minimumSizeHint().height(), qMax(34, QFontMetrics(RVFont::rvLabel()).height()));
    }

    void modePickerSelection()
    {
        // The initial value matches neither option. The picker accepts that and leaves both
        // buttons unchecked instead of choosing one.
        ModePicker picker({ { QStringLiteral("cards"), QStringLiteral("Cards") }, { QStringLiteral("map"), QStringLiteral("Map") } },
                          QStringLiteral("list"));
        QList<QAbstractButton*> buttons = picker.buttons();
        QCOMPARE(buttons.size(), 2);
        QVERIFY(!buttons[0]->isChecked() && !buttons[1]->isChecked());

        QSignalSpy picked(&picker, &ModePicker::picked);
        buttons[1]->click();
        QCOMPARE(picker.selection(), QVariant(QStringLiteral("map")));
        QVERIFY(!buttons[0]->isChecked() && buttons[1]->isChecked());
        // A click on the option already chosen keeps it checked and still emits picked, so a
        // listener has to cope with the same value twice.
        buttons[1]->click();
        QCOMPARE(picked.size(), 2);
        QCOMPARE(picked.at(1).at(0), QVariant(QStringLiteral("map")));
        QVERIFY(buttons[1]->isChecked());

        // Assistive technology must see the same checked state as the screen, so it is read
        // through the accessible interface and not from the button.
        QAccessibleInterface* selected = QAccessible::queryAccessibleInterface(buttons[1]);
        QAccessibleInterface* other = QAccessible::queryAccessibleInterface(buttons[0]);
        QVERIFY(selected && other);
        QVERIFY(selected->state().checked);
        QVERIFY(!other->state().checked);
        QCOMPARE(selected->text(QAccessible::Name), QStringLiteral("Map"));
    }
};

MIREV_TEST_WIDGETS_MAIN(TestDesignViews)
#include "tst_app_designviews.moc"
