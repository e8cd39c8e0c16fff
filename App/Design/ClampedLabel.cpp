// ClampedLabel: wrapping with QTextLayout, the cut of the last line, height for width.
#include "App/Design/ClampedLabel.h"

#include "Core/Base/Fmt.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

// Its texts name programs, apps and folders: each is shown as it is (Fmt::visible).
ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent)
    , text_(Fmt::visible(text))
    , maxLines_(qMax(0, maxLines))
{
    // Wraps a text to the widget's width and cuts it after a set number of lines. lines() does the
    // wrapping, and both the height and the painting go through it, so what is measured is what is
    // drawn. Nothing is cached: each call lays the text out again from the current text, font and
    // width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_);
}

void ClampedLabel::setText(const QString& given)
{
    const QString text = Fmt::visible(given);
    // Compared after Fmt::visible, since text_ holds the converted form.
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text_);
    // A new text can need another size, and it needs a repaint even when the size stays the same.
    // A new colour needs only the repaint.
    updateGeometry();
    update();
}

void ClampedLabel::setColor(std::optional<QColor> color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QStringList ClampedLabel::lines(int width) const
{
    QStringList out;
    if (text_.isEmpty())
        return out;
    const QFontMetrics metrics(font());
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // A width of 0 or less is laid out as 1, so each line still takes some text and the loop ends.
    const qreal limit = qMax(1, width);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(limit);
        const QString piece = text_.mid(line.textStart(), line.textLength());
        // With maxLines_ 3, this is met once two lines are stored. The third starts where this
        // line starts but takes all the remaining text, so elidedText adds "…" only if that does
        // not fit.
        if (maxLines_ > 0 && out.size() == maxLines_ - 1) {
            // The last line allowed holds the rest of the text, cut to the width.
            const QString rest = text_.mid(line.textStart()).simplified();
            out.append(metrics.elidedText(rest, Qt::ElideRight, int(limit)));
            break;
        }
        out.append(piece.endsWith(QLatin1Char('\n')) ? piece.chopped(1) : piece.trimmed());
    }
    layout.endLayout();
    return out;
}

int ClampedLabel::heightForWidth(int width) const
{
    // An empty text has no lines and so a height of 0.
    return int(lines(width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // As wide as the text on one line, up to a readable measure.
    const int width = qMin(metrics.horizontalAdvance(text_) + 1, metrics.averageCharWidth() * 70);
    // With an average character of 7 pixels the width stops at 490, and longer text adds height
    // instead.
    return QSize(width, heightForWidth(width));
}

QSize ClampedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // One line high and about eight characters wide, or narrower when the whole text is.
    return QSize(qMin(metrics.horizontalAdvance(text_) + 1, metrics.averageCharWidth() * 8), metrics.lineSpacing());
}

void ClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(color_.value_or(palette().color(QPalette::WindowText)));
    const QFontMetrics metrics(font());
    int y = 0;
    for (const QString& line : lines(width())) {
        // drawText takes the baseline, so the ascent is added to the line's top.
        painter.drawText(QPoint(0, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
}

void ClampedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
