// TintedLabel: re-colours its text from the inherited palette.
#include "App/Sessions/TintedLabel.h"

#include <QApplication>
#include <QEvent>

TintedLabel::TintedLabel(const QString& text, Colour colour, QWidget* parent)
    : QLabel(text, parent)
    , colour_(std::move(colour))
{
    // Named, so that a ground of another role behind it (Base) does not pick the Text role instead.
    setForegroundRole(QPalette::WindowText);
    restyle();
}

void TintedLabel::setColour(Colour colour)
{
    colour_ = std::move(colour);
    restyle();
}

void TintedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        restyle();
}

void TintedLabel::restyle()
{
    if (restyling_ || !colour_)
        return;
    restyling_ = true;
    const QPalette around = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    const QColor want = colour_(around);
    if (palette().color(QPalette::WindowText) != want) {
        QPalette own = palette();
        own.setColor(QPalette::WindowText, want);
        setPalette(own);
    }
    restyling_ = false;
}
