// PanelParts: the small pieces the menu-bar panel is drawn with — labels, symbol lines, buttons, a spinner.
#pragma once

#include "App/Design/MemoryPicture.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <cstdint>

class MemoryBar;
class QPushButton;
class QTimer;

namespace PanelParts {

// The texts of these labels (names, commands, result lines) are shown as they are: Fmt::visible.
// A one-line label in a font and colour.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// A one-line label that is cut with "…" (at `mode`) when narrower than its text; the whole text is
// its tooltip (unless one is set) and its accessible name and description.
class CutLabel;
QLabel* cutLabel(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode = Qt::ElideRight,
                 QWidget* parent = nullptr);
// The system's title-3 size: the body font at 20/13.
QFont title3();
// How a symbol line's text fits its width.
enum class Fit { wrap, cutMiddle, natural };
// A symbol in `tint` before a text, on the text's first line.
QWidget* symbolLine(const QString& symbol, const QColor& tint, const QString& text, const QFont& font,
                    const QColor& color, Fit fit, QWidget* parent = nullptr);
// A small bordered button with its help text.
QPushButton* smallButton(const QString& title, const QString& help, QWidget* parent = nullptr);
// The memory bar of a picture at a height and icon size, with no fixed scale, highlight or labels.
MemoryBar* memoryBar(const MemoryPicture& picture, int height, int iconSize, QWidget* parent = nullptr);
// The legend of the memory bar.
QWidget* memoryLegend(uint64_t ram, bool quit, QWidget* parent = nullptr);

// A small indeterminate progress indicator.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 14, 14 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
};

// The label cutLabel makes; a new text keeps the cut and, when the tooltip was the text, the tooltip.
class CutLabel : public QLabel {
public:
    CutLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);
    const QString& fullText() const { return full_; }
    void setFullText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString full_;
    Qt::TextElideMode mode_;
};

// A widget painted on the content ground (the legend popover's).
class Ground : public QWidget {
public:
    explicit Ground(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace PanelParts
