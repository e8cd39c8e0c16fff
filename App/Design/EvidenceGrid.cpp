// EvidenceGrid: the cells of a finding's evidence and their two-column grid.
#include "App/Design/EvidenceGrid.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Plain.h"
#include "App/Design/TreeView.h"
#include "Core/Base/Fmt.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int treeCap = 12;

QLabel* text(const QString& words, const QFont& font, const QColor& colour)
{
    // Names and commands in it as they are (Fmt::visible).
    auto* label = new QLabel(Fmt::visible(words));
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    // Taller than its text when the row is: the text stays on the row's first line.
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A new policy drops the height-for-width that word wrap set: without it the grid sizes the
    // row for the label's narrow preferred shape and leaves a gap under the wrapped text.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);   // a selectable label draws with this one
    label->setPalette(p);
    return label;
}

} // namespace

QList<int32_t> EvidenceGrid::roots(const Finding& f)
{
    return f.remedy.kind == Remedy::Kind::killTrees ? f.remedy.pids : QList<int32_t>();
}

QStringList EvidenceGrid::pieces(const QString& value)
{
    QStringList out;
    for (const QString& piece : value.split(QStringLiteral(" \u00B7 ")))
        out.append(Plain::evidenceItem(piece));
    return out;
}

QList<EvidenceGrid::Cell> EvidenceGrid::cells(const QList<Words::EvidenceRow>& rows, const QList<TreeLine>& lines,
                                              const QString& evidence)
{
    QList<Cell> out;
    for (const Words::EvidenceRow& row : rows) {
        Cell cell;
        cell.label = row.label;
        if (row.label == QLatin1String("Tree")) {
            if (!lines.isEmpty()) {
                cell.kind = Cell::Kind::tree;
                cell.tree = lines;
            } else {
                cell.kind = Cell::Kind::list;
                cell.pieces = pieces(evidence);
            }
        } else if (row.label == QLatin1String("Evidence") || row.label == QLatin1String("Started by")) {
            cell.kind = Cell::Kind::list;
            cell.pieces = pieces(row.text);
        } else {
            cell.kind = Cell::Kind::sentence;
            cell.pieces = { Plain::sentenceCase(row.text, row.named) };
        }
        out.append(cell);
    }
    return out;
}

QList<EvidenceGrid::Cell> EvidenceGrid::cells(const Finding& f, const Snapshot& snap)
{
    return cells(Words::evidence(f, snap), Tree::lines(roots(f), snap.processes, treeCap), f.evidence);
}

EvidenceGrid::EvidenceGrid(const Finding& f, const Snapshot& snap, QWidget* parent)
    : QWidget(parent)
    , cells_(cells(f, snap))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 8, 0, 8);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);

    const QColor secondary = RVColor::secondary(palette());
    const QColor primary = RVColor::primary(palette());
    const QFontMetrics labelMetrics(RVFont::rvCallout());
    for (int row = 0; row < cells_.size(); ++row) {
        const Cell& cell = cells_[row];
        QWidget* value = nullptr;
        QFont valueFont = RVFont::rvCallout();
        if (cell.kind == Cell::Kind::tree) {
            valueFont = RVFont::rvMono();
            value = new TreeView(cell.tree);
        } else if (cell.kind == Cell::Kind::list) {
            valueFont = RVFont::rvMono();
            value = new QWidget;
            auto* stack = new QVBoxLayout(value);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(2);
            for (const QString& piece : cell.pieces)
                stack->addWidget(text(piece, valueFont, primary));
            stack->addStretch(1);
        } else {
            value = text(cell.pieces.value(0), valueFont, primary);
        }
        // The label sits on the first line's baseline of its value.
        QLabel* label = text(cell.label, RVFont::rvCallout(), secondary);
        label->setWordWrap(false);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        label->setContentsMargins(0, qMax(0, QFontMetrics(valueFont).ascent() - labelMetrics.ascent()), 0, 0);
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, row, 1, Qt::AlignTop);
    }
}
