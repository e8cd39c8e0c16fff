// TintedLabel: a label whose text colour is worked out from the palette it would inherit.
#pragma once

#include <QLabel>

#include <functional>

// Keeps its text in `colour` of the surrounding palette, again whenever that palette changes (a
// switch between light and dark).
class TintedLabel : public QLabel {
    Q_OBJECT
public:
    using Colour = std::function<QColor(const QPalette&)>;

    TintedLabel(const QString& text, Colour colour, QWidget* parent = nullptr);

    void setColour(Colour colour);
    QColor colour() const { return palette().color(QPalette::WindowText); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    Colour colour_;
    bool restyling_ = false;
};
