// Gallery views of the design system: marks, readouts, buttons, pickers, icons, trees and layouts.
#include "Gallery.h"
#include "GalleryFixtures.h"

#include "App/Design/AmberButton.h"
#include "App/Design/ModePicker.h"
#include "App/Design/Readout.h"
#include "App/Design/VerdictMark.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// The amber ground of a selected row, for marks and readouts drawn on it.
class SelectedGround : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), RVColor::rvSignalFill().resolve(palette()));
    }
};

QWidget* selectedRow(const QList<QWidget*>& widgets)
{
    auto* ground = new SelectedGround;
    auto* layout = new QHBoxLayout(ground);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(16);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    layout->addStretch(1);
    return ground;
}

QWidget* hovered(AmberButton* button)
{
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(button, &enter);
    return button;
}

} // namespace

MIREV_GALLERY_VIEW("design.verdict-marks", 520, 0)
{
    QList<QWidget*> plain;
    QList<QWidget*> amber;
    for (Tone tone : Tones::allCases()) {
        plain.append(new VerdictMark(tone));
        auto* onRow = new VerdictMark(tone);
        onRow->setProminence(Prominence::increased);
        amber.append(onRow);
    }
    return Gallery::column({
        Gallery::captioned(QStringLiteral("the four verdicts"), Gallery::row(plain, 16, 0)),
        Gallery::captioned(QStringLiteral("with words given"),
                           Gallery::row({ new VerdictMark(Tone::safe, QStringLiteral("ends")),
                                            new VerdictMark(Tone::never, QStringLiteral("kept running")) },
                                        16, 0)),
        Gallery::captioned(QStringLiteral("inside a selected row"), selectedRow(amber)),
    });
}

MIREV_GALLERY_VIEW("design.amber-button", 520, 0)
{
    auto* pressed = new AmberButton(QStringLiteral("Free 1,432 MB"));
    pressed->setDown(true);
    auto* disabled = new AmberButton(QStringLiteral("Nothing to free"));
    disabled->setEnabled(false);
    auto* disabledHovered = new AmberButton(QStringLiteral("Nothing to free"));
    disabledHovered->setEnabled(false);
    hovered(disabledHovered);
    auto* busy = new AmberButton(QStringLiteral("Ending 5 processes…"));
    busy->setBusy(true);
    busy->setEnabled(false);
    return Gallery::column({
        Gallery::row({
            Gallery::captioned(QStringLiteral("at rest"), new AmberButton(QStringLiteral("Free 1,432 MB"))),
            Gallery::captioned(QStringLiteral("hovered"), hovered(new AmberButton(QStringLiteral("Free 1,432 MB")))),
            Gallery::captioned(QStringLiteral("pressed"), pressed),
        }, 16, 0),
        Gallery::row({
            Gallery::captioned(QStringLiteral("disabled"), disabled),
            Gallery::captioned(QStringLiteral("disabled, hovered"), disabledHovered),
            Gallery::captioned(QStringLiteral("running"), busy),
        }, 16, 0),
        Gallery::captioned(QStringLiteral("large: fills the width"), new AmberButton(QStringLiteral("Free 1,432 MB"), true)),
    });
}

MIREV_GALLERY_VIEW("design.readouts", 520, 0)
{
    auto* selectedLive = new Readout(QStringLiteral("1.4"), QStringLiteral("GB"), 22, Readout::State::live);
    selectedLive->setProminence(Prominence::increased);
    auto* selectedPending = new Readout(QStringLiteral("1.4"), QStringLiteral("GB"), 22, Readout::State::pending);
    selectedPending->setProminence(Prominence::increased);
    return Gallery::column({
        Gallery::row({
            Gallery::captioned(QStringLiteral("live, 40"), new Readout(QStringLiteral("1.4"), QStringLiteral("GB"), 40, Readout::State::live)),
            Gallery::captioned(QStringLiteral("resolved, 40"), new Readout(QStringLiteral("850"), QStringLiteral("MB"), 40, Readout::State::resolved)),
            Gallery::captioned(QStringLiteral("pending, 40"), new Readout(QStringLiteral("1.4"), QStringLiteral("GB"), 40, Readout::State::pending)),
        }, 24, 0),
        Gallery::captioned(QStringLiteral("inside a selected row: live and pending, 22"),
                           selectedRow({ selectedLive, selectedPending })),
    });
}

MIREV_GALLERY_VIEW("design.mode-picker", 360, 0)
{
    const QList<ModePicker::Option> modes { { QStringLiteral("cards"), QStringLiteral("Cards") },
                                            { QStringLiteral("map"), QStringLiteral("Map") } };
    const QList<ModePicker::Option> spans { { 24, QStringLiteral("24 hours") }, { 8, QStringLiteral("8 days") } };
    return Gallery::column({
        Gallery::captioned(QStringLiteral("cards selected"), new ModePicker(modes, QStringLiteral("cards"))),
        Gallery::captioned(QStringLiteral("second of two"), new ModePicker(spans, 8)),
        Gallery::captioned(QStringLiteral("a value among none of the options"), new ModePicker(modes, QStringLiteral("list"))),
    });
}
