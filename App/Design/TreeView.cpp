// TreeView: rows in the mono font: the indent in the separator colour, the label, the size at the right.
#include "App/Design/TreeView.h"

#include "App/Design/DesignSystem.h"
#include "Core/Base/Fmt.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int rowSpacing = 2;
constexpr int minimumGap = 12;
}

TreeView::TreeView(QList<TreeLine> lines, QWidget* parent)
    : QWidget(parent)
{
    setFont(RVFont::rvMono());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setLines(lines);
}

void TreeView::setLines(const QList<TreeLine>& lines)
{
    lines_ = lines;
    // Each program's name as it is (Fmt::visible).
    for (TreeLine& line : lines_)
        line.label = Fmt::visible(line.label);
    QStringList text;
    for (const TreeLine& line : lines_)
        text.append(Tree::indent(line) + line.label + QStringLiteral(", ") + line.mb);
    setAccessibleName(QStringLiteral("Process tree"));
    setAccessibleDescription(text.join(QLatin1Char('\n')));
    updateGeometry();
    update();
}

QSize TreeView::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const TreeLine& line : lines_)
        widest = qMax(widest, metrics.horizontalAdvance(Tree::indent(line) + line.label) + minimumGap
                                  + metrics.horizontalAdvance(line.mb));
    const int rows = int(lines_.size());
    return QSize(widest, rows == 0 ? 0 : rows * metrics.height() + (rows - 1) * rowSpacing);
}

QSize TreeView::minimumSizeHint() const
{
    return QSize(qMin(sizeHint().width(), QFontMetrics(font()).averageCharWidth() * 24), sizeHint().height());
}

void TreeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QColor rule = RVColor::rvSeparator(palette());
    const QColor primary = RVColor::primary(palette());
    const QColor secondary = RVColor::secondary(palette());
    int y = 0;
    for (const TreeLine& line : lines_) {
        const int baseline = y + metrics.ascent();
        const QString indent = Tree::indent(line);
        const int indentWidth = metrics.horizontalAdvance(indent);
        const int mbWidth = metrics.horizontalAdvance(line.mb);
        painter.setPen(rule);
        painter.drawText(QPoint(0, baseline), indent);
        painter.setPen(primary);
        const int room = qMax(0, width() - indentWidth - minimumGap - mbWidth);
        painter.drawText(QPoint(indentWidth, baseline), metrics.elidedText(line.label, Qt::ElideRight, room));
        painter.setPen(secondary);
        painter.drawText(QPoint(width() - mbWidth, baseline), line.mb);
        y += metrics.height() + rowSpacing;
    }
}

void TreeView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
