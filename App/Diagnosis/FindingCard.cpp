// FindingCard: the card's two rows, its ground and outline, and its accessible name.
#include "App/Diagnosis/FindingCard.h"

#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/IconView.h"
#include "App/Design/InfoButton.h"
#include "App/Design/VerdictMark.h"
#include "App/Design/Words.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The corner radius of the filled ground. The outline is drawn by FindingView with its own radius,
// also 10; change both together, or the fill and its outline part at the corners.
constexpr qreal radius = 10;
constexpr qreal groundOpacity = 0.7;
}

// The base constructor has already made button_, info_ and verdict_; this one gives them their
// places. The labels start empty and get their texts from refresh(), which set() also calls, so
// first showing and later updates take one path.
FindingCard::FindingCard(const Finding& f, const Snapshot& snap, bool ending, bool selected,
                         std::function<void()> act, Nav* nav, QWidget* parent)
    : FindingView(f, snap, ending, selected, std::move(act), nav, parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    icon_ = new IconView(IconRef(), 32, this);
    top->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = new ClampedLabel(QString(), 1, this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFont(RVFont::rvLabel());
    texts->addWidget(name_);
    sentence_ = new ClampedLabel(QString(), 2, this);
    sentence_->setObjectName(QStringLiteral("sentence"));
    // Set before the minimum height, which is measured from this font: with a line spacing of 18,
    // two lines reserve 36.
    sentence_->setFont(RVFont::rvCallout());
    // Room for two lines even when the sentence needs one, so that cards of one list line up.
    sentence_->setMinimumHeight(2 * QFontMetrics(sentence_->font()).lineSpacing());
    texts->addWidget(sentence_);
    top->addLayout(texts, 1);
    top->addWidget(info_, 0, Qt::AlignTop);
    column->addLayout(top);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    amount_ = new QLabel(this);
    amount_->setObjectName(QStringLiteral("amount"));
    amount_->setFont(RVFont::rvMonoNumber());
    bottom->addWidget(amount_, 0, Qt::AlignVCenter);
    bottom->addWidget(verdict_, 0, Qt::AlignVCenter);
    bottom->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bottom->addWidget(button_, 0, Qt::AlignVCenter);
    column->addLayout(bottom);
    column->addStretch(1);

    // Presses on these three pass through to the card, which turns them into clicked(). The name
    // is not among them: it has a tooltip, and Qt shows none for a widget the pointer passes
    // through.
    for (QWidget* w : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(sentence_), static_cast<QWidget*>(amount_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Called here and not in the base constructor, where a virtual call would not reach this
    // override and the labels would not exist yet.
    refresh();
    // The base constructor only stores the flag; this call disables the button and dims the card.
    setEnding(ending_);
}

FindingCard::FindingCard(const Finding& f, const Snapshot& snap, std::function<void()> act, Nav* nav, QWidget* parent)
    : FindingCard(f, snap, false, false, std::move(act), nav, parent)
{
}

std::optional<QString> FindingCard::buttonLabel(const Finding& f, const Snapshot& snap)
{
    return Words::remedyLabel(f, snap);
}

void FindingCard::refresh()
{
    // Replaces the previous values, so a reference taken into the old ones is dead from here on.
    values_.emplace(f_, snap_);
    const FindingValues& v = *values_;

    icon_->setRef(v.face.icon);
    name_->setText(v.name);
    name_->setToolTip(v.face.name);
    sentence_->setText(v.sentence);
    amount_->setText(v.cardAmount);

    // verdict_ sits in the nested bottom row. Passing the outermost layout still works, because
    // replaceWidget searches nested layouts too.
    showVerdict(v, layout());
    // The help is built even when there is no label; showRemedy drops it then and hides both
    // button and menu item.
    showRemedy(buttonLabel(f_, snap_), FindingValues::shortcutHelp(v.face.does));

    setAccessibleName(FindingValues::accessibleName(f_, v));
    // Needed at each refresh as well as on a palette change, since the amount's colour depends on
    // whether the new finding has a gain.
    applyColors();
}

void FindingCard::applyColors()
{
    sentence_->setColor(RVColor::secondary(palette()));
    ink(amount_, amountColor());
}

void FindingCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(rect()), radius, radius);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(float(groundOpacity));
    painter.fillPath(ground, fill);
    // The stroke is inset by half its width to stay inside the card: width 2 gives an inset of 1
    // and radius 9, width 1 gives 0.5 and 9.5.
    if (selected_)
        paintOutline(painter, 2, RVColor::rvSignalFill().resolve(palette()));
    else
        paintOutline(painter, 1, RVColor::rvSeparator(palette()));
}
