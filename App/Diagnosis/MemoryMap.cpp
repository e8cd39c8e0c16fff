// MemoryMap: the ring and its legend beside the side panel of the segment in focus.
#include "App/Diagnosis/MemoryMap.h"

#include "App/Design/CardFace.h"
#include "App/Design/ChartLegend.h"
#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/FocusFrame.h"
#include "App/Design/IconView.h"
#include "App/Design/InfoButton.h"
#include "App/Design/Plain.h"
#include "App/Diagnosis/FindingCard.h"
#include "App/Diagnosis/MemoryMapRing.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

// Sets the ring and its legend beside a scrolling panel of fixed width and keeps them in step with
// the latest sample. setState() hands the picture and the selection to the ring, which works out
// the segment in focus. When the focus moves, by hover or by a new state, the ring's signal leads
// to rebuildSide(), which discards the panel's contents and builds them again. A click on an arc
// is just passed on: the selection changes when the host calls setState() with it.
MemoryMap::MemoryMap(Nav* nav, std::function<void(const Finding&)> act, QWidget* parent)
    : QWidget(parent)
    , nav_(nav)
    , act_(std::move(act))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);

    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    ring_ = new MemoryMapRing(this);
    ring_->setObjectName(QStringLiteral("ring"));
    left->addWidget(ring_, 1);
    legendSlot_ = new QVBoxLayout;
    legendSlot_->setContentsMargins(0, 0, 0, 0);
    left->addLayout(legendSlot_);
    row->addLayout(left, 1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("side"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll bar's width is added so that the bar, when it appears, does not cover the panel.
    scroll->setFixedWidth(sideWidth + scroll->verticalScrollBar()->sizeHint().width());
    rvGround(scroll);
    FocusFrame::follow(scroll);
    side_ = new QWidget;
    side_->setObjectName(QStringLiteral("sidePanel"));
    side_->setFixedWidth(sideWidth);
    sideColumn_ = new QVBoxLayout(side_);
    sideColumn_->setContentsMargins(0, 0, 0, 0);
    sideColumn_->setSpacing(12);
    scroll->setWidget(side_);
    scroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(scroll);

    connect(ring_, &MemoryMapRing::picked, this, &MemoryMap::selectRequested);
    // The signal is delivered at once, so rebuildSide() runs inside the ring's setters.
    connect(ring_, &MemoryMapRing::focusChanged, this, &MemoryMap::rebuildSide);
    rebuildLegend();
    rebuildSide();
}

void MemoryMap::setState(const Snapshot& snap, uint64_t ram, const std::optional<QString>& selected)
{
    // Compared before the members are overwritten. The whole sample counts, not just the picture,
    // because the cards and the findings are read from it too.
    const bool changed = !(snap == snap_) || ram != ram_;
    snap_ = snap;
    ram_ = ram;
    if (changed) {
        // Must be set before the ring gets it: setPicture() may emit focusChanged, and
        // rebuildSide() then uses the ring's index on this picture.
        picture_ = MemoryPicture(snap_, ram_, topApps);
        ring_->setPicture(picture_);
        rebuildLegend();
    }
    // After setPicture(), so that the id is looked up among the new segments.
    ring_->setSelected(selected);
    // A changed sample rebuilds the panel even with the same focus, as the cards show its values.
    // If only the focus moved, the signal has already rebuilt it and sideFocus_ matches.
    if (changed || sideFocus_ != ring_->focus() || !sideBuilt_)
        rebuildSide();
}

MemoryMap::Side MemoryMap::side(const MemoryPicture& picture, std::optional<int> focus, const QList<Finding>& findings)
{
    // The ids tied to some segment, so that a finding about a segment out of focus lands in
    // neither list. If A holds f1, B holds f2 and A is in focus, then f1 is a card, f3, held by
    // none, is among the others, and f2 is left out.
    QSet<QString> anywhere;
    for (const MemoryPicture::Segment& seg : picture.segments)
        for (const QString& id : seg.findingIDs)
            anywhere.insert(id);
    // With no focus, or an index outside the picture, there are no cards and the others are still
    // listed.
    const QStringList focused = focus && *focus >= 0 && *focus < picture.segments.size()
        ? picture.segments.at(*focus).findingIDs : QStringList();
    Side out;
    for (const Finding& f : findings) {
        if (focused.contains(f.id))
            out.cards.append(f);
        else if (!anywhere.contains(f.id))
            out.others.append(f);
    }
    return out;
}

QString MemoryMap::nothingToFix()
{
    return QStringLiteral("Nothing to fix here. It holds memory you are using.");
}

void MemoryMap::rebuildLegend()
{
    QList<ChartLegend::Item> items { {LegendMark::fill(&RVColor::rvData), QStringLiteral("Inner ring: apps using memory")} };
    items += ChartLegend::memory(ram_, picture_.quitBytes() > 0);
    // The legend is replaced only when its text differs, so most samples can leave the widget
    // alone.
    if (legend_ && ChartLegend::accessibleText(legend_->items(), {}) == ChartLegend::accessibleText(items, {}))
        return;
    // Null the first time, when delete does nothing; later, deleting the widget also takes it out
    // of the slot.
    delete legend_;
    legend_ = new ChartLegend(items, {}, this);
    legend_->setObjectName(QStringLiteral("legend"));
    legendSlot_->addWidget(legend_);
}

void MemoryMap::rebuildSide()
{
    sideBuilt_ = true;
    sideFocus_ = ring_->focus();
    // takeAt() hands the item over, so it is deleted here. Spacings and the final stretch come out
    // the same way, with no widget in them.
    while (QLayoutItem* item = sideColumn_->takeAt(0)) {
        // Later: a card's own click may be what rebuilds the panel.
        if (QWidget* w = item->widget()) {
            // Hidden at once, because deletion waits for the event loop and the old widget would
            // meanwhile show among the new ones.
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout())
            l->deleteLater();
        delete item;
    }

    const Side lists = side(picture_, sideFocus_, snap_.findings);
    // One line, cut with "…" when it does not fit.
    auto text = [this](const QString& s, const QFont& font) {
        auto* label = new ClampedLabel(s, 1, side_);
        label->setFont(font);
        return label;
    };

    if (sideFocus_) {
        const MemoryPicture::Segment& seg = picture_.segments.at(*sideFocus_);
        auto* header = new QWidget(side_);
        header->setObjectName(QStringLiteral("header"));
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        if (seg.icon)
            row->addWidget(new IconView(*seg.icon, 28, header), 0, Qt::AlignVCenter);
        ClampedLabel* name = text(seg.label, RVFont::rvHeadline());
        name->setParent(header);
        // Ignoring the text's own width lets a long name be cut instead of pushing the row wider
        // than the panel.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name, 1, Qt::AlignVCenter);
        sideColumn_->addWidget(header);

        if (lists.cards.isEmpty()) {
            auto* note = new ClampedLabel(nothingToFix(), 0, side_);
            note->setObjectName(QStringLiteral("nothingToFix"));
            note->setFont(RVFont::rvCallout());
            note->setColor(RVColor::secondary(palette()));
            sideColumn_->addWidget(note);
        }
        for (const Finding& f : lists.cards) {
            // The card's menu may run this after the card and the map have gone.
            auto* card = new FindingCard(f, snap_, [map = QPointer<MemoryMap>(this), f] {
                if (map && map->act_)
                    map->act_(f);
            }, nav_, side_);
            card->setObjectName(QStringLiteral("card.") + f.id);
            sideColumn_->addWidget(card);
        }
    }

    // Listed whatever the focus is. These lines offer the info button but no remedy.
    if (!lists.others.isEmpty()) {
        ClampedLabel* heading = text(QStringLiteral("Also found"), RVFont::rvLabel());
        heading->setObjectName(QStringLiteral("alsoFound"));
        sideColumn_->addSpacing(8);
        sideColumn_->addWidget(heading);
        for (const Finding& f : lists.others) {
            const CardFace face(f, snap_);
            auto* line = new QWidget(side_);
            line->setObjectName(QStringLiteral("other.") + f.id);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->addWidget(new IconView(face.icon, 20, line), 0, Qt::AlignVCenter);
            ClampedLabel* name = text(Plain::name(f, face), RVFont::rvCallout());
            name->setParent(line);
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->addWidget(name, 1, Qt::AlignVCenter);
            row->addWidget(new InfoButton(Info::finding(f.id), nav_, line), 0, Qt::AlignVCenter);
            sideColumn_->addWidget(line);
        }
    }
    // Takes up the spare height, which keeps the rows together at the top.
    sideColumn_->addStretch(1);
}
