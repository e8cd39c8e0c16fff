// ProgressView: the busy bar and the label under it.
#include "App/Design/ProgressView.h"

#include "App/Design/DesignSystem.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

// Stacks a busy bar over its label and holds both in the middle of the page by equal stretches
// above and below.
ProgressView::ProgressView(const QString& label, QWidget* parent)
    : QWidget(parent)
    , label_(label)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch(1);
    auto* bar = new QProgressBar(this);
    // A range from 0 to 0 puts QProgressBar in its busy state, so it moves without being given a
    // value.
    bar->setRange(0, 0);
    bar->setMaximumWidth(160);
    bar->setTextVisible(false);
    bar->setAccessibleName(label);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    auto* text = new QLabel(label, this);
    text->setFont(RVFont::rvCallout());
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setAccessibleName(label);
}
