// LeftoverStrip: the rows of orphaned processes, their words, and the strip that draws them.
#include "App/Sessions/LeftoverStrip.h"

#include "App/Design/AppIcons.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/IconView.h"
#include "App/Design/InfoButton.h"
#include "App/Design/RowGroup.h"
#include "App/Design/VerdictMark.h"
#include "App/Panel/Confirm.h"
#include "App/Sessions/TintedLabel.h"
#include "Core/Base/Fmt.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Process/Classifier.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// One line of text that asks for its whole width and is cut in the middle to the width it gets.
class MiddleCutLabel : public QWidget {
public:
    MiddleCutLabel(QString text, QWidget* parent)
        : QWidget(parent)
        , text_(std::move(text))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Screen readers get the whole text even when the drawn one is cut.
        setAccessibleName(text_);
    }

    QSize sizeHint() const override
    {
        // The advance is fractional; whole pixels short of it would cut the text.
        const QFontMetricsF m(font());
        return {int(std::ceil(m.horizontalAdvance(text_))) + 1, int(std::ceil(m.height()))};
    }
    // The layout may squeeze the label down to about two letters on each side of the ellipsis, but
    // no further.
    QSize minimumSizeHint() const override { return {fontMetrics().horizontalAdvance(QStringLiteral("ab…yz")), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // The cut is worked out at each paint from the current width, so a resize needs no stored
        // state.
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading, fontMetrics().elidedText(text_, Qt::ElideMiddle, width()));
    }

public:
    void setText(const QString& text)
    {
        if (text == text_)
            return;
        text_ = text;
        setAccessibleName(text_);
        // The size hint depends on the text, so the layout has to ask again; update() alone would
        // redraw in the old width.
        updateGeometry();
        update();
    }

private:
    QString text_;
};

std::optional<Finding> findingAbout(const Snapshot& snap, int32_t pid)
{
    // Findings are tied to a process by their id: pid 812 matches "orphan:812" or "db:812". The
    // first match in the snapshot's order wins.
    const QString orphan = QStringLiteral("orphan:") + QString::number(pid);
    const QString db = QStringLiteral("db:") + QString::number(pid);
    for (const Finding& f : snap.findings)
        if (f.id == orphan || f.id == db)
            return f;
    return std::nullopt;
}

// One listed process; a new snapshot of the same process updates it in place.
class LeftoverRow : public QWidget {
public:
    LeftoverRow(const LeftoverStrip::Row& row, const QList<Proc>& procs, Nav* nav, QWidget* parent)
        : QWidget(parent)
        , nav_(nav)
    {
        // setSnapshot finds the row again by this name, so the two must be built alike.
        setObjectName(QStringLiteral("leftover.") + QString::number(row.id));
        setMinimumHeight(60);
        line_ = new QHBoxLayout(this);
        line_->setContentsMargins(16, 0, 16, 0);
        line_->setSpacing(12);
        icon_ = new IconView(AppIcons::ref(row.label, procs), 28, this);
        line_->addWidget(icon_);
        name_ = new MiddleCutLabel(row.label, this);
        name_->setObjectName(QStringLiteral("label"));
        name_->setFont(RVFont::rvBody());
        line_->addWidget(name_);
        age_ = new QLabel(this);
        age_->setFont(RVFont::rvBody());
        age_->setForegroundRole(QPalette::PlaceholderText);
        line_->addWidget(age_);
        line_->addStretch(1);
        line_->addSpacing(8);
        amount_ = new TintedLabel({}, {}, this);
        amount_->setObjectName(QStringLiteral("amount"));
        amount_->setFont(RVFont::rvMonoNumber());
        // The layout now holds icon 0, name 1, age 2, stretch 3, spacing 4 and amount 5. set()
        // relies on this when it first inserts the mark at 6 and the info button at 7.
        line_->addWidget(amount_);
        set(row, procs);
    }

    void set(const LeftoverStrip::Row& row, const QList<Proc>& procs)
    {
        // With nothing shown yet, every part below is filled in. Later calls redo only the
        // costlier parts whose input changed, while age and amount are written each time.
        const bool first = !shown_;
        if (first || shown_->label != row.label) {
            icon_->follow(row.label, procs);
            name_->setText(Fmt::visible(row.label));
        }
        age_->setText(Diagnoser::hours(row.age));
        amount_->setText(Fmt::mb(row.mb));
        const bool signal = LeftoverStrip::signalAmount(row);
        if (first || LeftoverStrip::signalAmount(*shown_) != signal)
            amount_->setColour([signal](const QPalette& p) {
                return signal ? RVColor::rvSignalText().resolve(p) : RVColor::secondary(p);
            });
        const QString word = LeftoverStrip::badgeWord(row);
        // The mark takes its tone and word when it is built, so a change in either means a new
        // widget in the old one's place.
        if (first || shown_->tone != row.tone || LeftoverStrip::badgeWord(*shown_) != word) {
            auto* mark = new VerdictMark(row.tone, word, false, this);
            // At least 96 wide, so that short words line up from row to row: a mark of 70 becomes
            // 96, one of 120 stays 120.
            mark->setFixedWidth(std::max(96, mark->sizeHint().width()));
            replace(mark_, mark, 6);
        }
        // A row with a finding explains that finding; one without explains the sessions page.
        if (first || shown_->finding != row.finding)
            replace(info_, new InfoButton(row.finding ? Info::finding(*row.finding) : Info::page(Destination::sessions), nav_, this), 7);
        setToolTip(Fmt::visible(LeftoverStrip::tooltip(row)));
        // Stored last, since the comparisons above need the previous row.
        shown_ = row;
    }

private:
    // Puts `fresh` where `old` stood (at `index` the first time).
    template <typename W>
    void replace(W*& old, W* fresh, int index)
    {
        if (old) {
            // The position is read before the delete, because a deleted widget drops out of its
            // layout and its index would be lost.
            index = line_->indexOf(old);
            delete old;
        }
        line_->insertWidget(index, fresh);
        old = fresh;
    }

    Nav* nav_;
    std::optional<LeftoverStrip::Row> shown_;
    QHBoxLayout* line_;
    IconView* icon_;
    MiddleCutLabel* name_;
    QLabel* age_;
    TintedLabel* amount_;
    VerdictMark* mark_ = nullptr;
    InfoButton* info_ = nullptr;
};

} // namespace

LeftoverStrip::LeftoverStrip(const Snapshot& snap, Nav* nav, Clock clock, QWidget* parent)
    : QWidget(parent)
    , nav_(nav)
    , clock_(Clocks::orWall(std::move(clock)))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setTextFormat(Qt::RichText);
    heading->setAccessibleName(QStringLiteral("Left running  after their window closed"));
    column->addWidget(heading);
    group_ = new RowGroup(this);
    column->addWidget(group_);
    styleHeading();
    // Comes last: it fills group_, which must exist by then. ids_ is still empty, so this first
    // call goes through build().
    setSnapshot(snap);
}

void LeftoverStrip::setSnapshot(const Snapshot& snap)
{
    QList<Row> rows = LeftoverStrip::rows(snap, clock_());
    QList<int32_t> ids;
    for (const Row& r : rows)
        ids.append(r.id);
    rows_ = std::move(rows);
    setAccessibleName(Fmt::visible(accessibleLabel(rows_)));
    // The same processes in the same order are updated in place, which keeps their widgets alive.
    // A process added, gone or moved changes the id list and rebuilds the group. An empty list
    // also goes to build(), which then leaves the group empty.
    if (ids == ids_ && !ids_.isEmpty()) {
        for (const Row& r : rows_)
            if (auto* row = group_->findChild<QWidget*>(QStringLiteral("leftover.") + QString::number(r.id),
                                                        Qt::FindDirectChildrenOnly))
                static_cast<LeftoverRow*>(row)->set(r, snap.processes);
        return;
    }
    ids_ = ids;
    build(snap);
}

void LeftoverStrip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The secondary colour is written into the heading's markup as a fixed value, so the text must
    // be made again when the palette changes.
    if (event->type() == QEvent::PaletteChange)
        styleHeading();
}

// "Left running" in the label font, then the rest smaller and secondary, in one run of text.
void LeftoverStrip::styleHeading()
{
    auto* heading = findChild<QLabel*>(QStringLiteral("heading"), Qt::FindDirectChildrenOnly);
    if (!heading)
        return;
    const QFont label = RVFont::rvLabel();
    const QFont callout = RVFont::rvCallout();
    // HexArgb keeps the alpha channel, which a plain "#RRGGBB" name would lose.
    const QString secondary = RVColor::secondary(palette()).name(QColor::HexArgb);
    const QString text = QStringLiteral("<span style=\"font-size:%1pt; font-weight:%2\">Left running</span>"
                                        "<span style=\"font-size:%3pt; color:%4; white-space:pre\">  after their window closed</span>")
                             .arg(label.pointSizeF()).arg(label.weight()).arg(callout.pointSizeF()).arg(secondary);
    if (heading->text() != text)
        heading->setText(text);
}

void LeftoverStrip::build(const Snapshot& snap)
{
    QLayoutItem* item;
    while ((item = group_->rows()->takeAt(0))) {
        // A layout item does not own its widget, so the two are deleted separately.
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        // Dividers stand only between rows: three rows get two.
        if (i > 0)
            group_->addRow(new RowDivider(60, group_));
        group_->addRow(new LeftoverRow(rows_[i], snap.processes, nav_, group_));
    }
}

QList<LeftoverStrip::Row> LeftoverStrip::rows(const Snapshot& snap, const QDateTime& now)
{
    // Pids that some freeable finding would end. One finding can cover several processes, so an
    // orphan may be in here without a finding under its own id.
    QSet<int32_t> freePids;
    for (const Finding& f : snap.freeable())
        for (int32_t pid : f.remedy.pids)
            freePids.insert(pid);

    QList<Row> rows;
    for (const Proc& p : snap.orphans) {
        Row row;
        row.id = p.id;
        // A finding about the process itself decides its tone. The freeable pids are asked only
        // when there is none.
        if (const std::optional<Finding> f = findingAbout(snap, p.id)) {
            row.tone = tone(*f);
            row.kept = f->neverReason == Diagnoser::keptReason();
            row.finding = f->id;
            // The reason itself, without the process it names or what follows a colon.
            if (f->neverReason && !row.kept) {
                const QString& reason = *f->neverReason;
                // Cuts at whichever stop comes first. A reason such as "Holds a lock (node): wait"
                // has " (" at 12 and ":" at 19, so "Holds a lock" remains. With neither stop the
                // whole reason stays.
                qsizetype cut = reason.size();
                for (const QString& stop : {QStringLiteral(" ("), QStringLiteral(":")})
                    if (const qsizetype at = reason.indexOf(stop); at >= 0)
                        cut = std::min(cut, at);
                row.reason = reason.left(cut);
            }
        } else {
            // Without a finding of its own, an orphan is marked as ending with Free only if Free
            // would really take its pid; otherwise it is shown as left alone.
            row.tone = freePids.contains(p.id) ? Tone::safe : Tone::advice;
        }
        // Kept: left alone as the user asked, the one mark every page gives it.
        if (row.kept)
            row.tone = Tone::never;
        row.label = label(Classifier::group(p));
        row.age = p.age(now);
        row.mb = p.footprintBytes;
        rows.append(row);
    }
    // Oldest first. The stable sort leaves equal ages in the snapshot's order, so ties do not
    // shuffle and cause a rebuild in setSnapshot.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.age > b.age; });
    return rows;
}

QString LeftoverStrip::label(const QString& group)
{
    QString text = group;
    // Works on a copy, since replace() changes the string in place: "node: vite" becomes "node
    // vite". A colon with no space after it stays.
    return text.replace(QStringLiteral(": "), QStringLiteral(" "));
}

QString LeftoverStrip::badgeWord(const Row& row)
{
    // Tested before the tone, because rows() gives kept rows Tone::never and they would otherwise
    // read "left alone".
    if (row.kept)
        return QStringLiteral("kept");
    switch (row.tone) {
    case Tone::safe:
        return QStringLiteral("ends with Free");
    case Tone::caution:
        return QStringLiteral("asks first");
    case Tone::never:
    case Tone::advice:
        break;
    }
    return QStringLiteral("left alone");
}

QString LeftoverStrip::longWord(const Row& row)
{
    if (row.kept)
        return QStringLiteral("Kept — you asked");
    switch (row.tone) {
    case Tone::safe:
        return QStringLiteral("Ends with Free");
    case Tone::caution:
        return QStringLiteral("Busy — asks first");
    case Tone::never:
        // Only this tone can carry the shortened reason from rows(); the other words stand without
        // one.
        return row.reason ? QStringLiteral("Left alone — ") + *row.reason : QStringLiteral("Left alone");
    case Tone::advice:
        break;
    }
    return QStringLiteral("Left alone");
}

bool LeftoverStrip::signalAmount(const Row& row)
{
    // The signal colour marks memory that Free would give back. Kept is checked as well, so the
    // answer does not depend on rows() having changed the tone first.
    return row.tone == Tone::safe && !row.kept;
}

QString LeftoverStrip::tooltip(const Row& row)
{
    const QString dot = QStringLiteral(" · ");
    return row.label + dot + Diagnoser::hours(row.age) + dot + Fmt::mb(row.mb) + dot + longWord(row);
}

QString LeftoverStrip::accessibleLabel(const QList<Row>& rows)
{
    QStringList each;
    // The amount of memory, which the tooltip does show, is left out here. Commas part the facts
    // of one program and semicolons part the programs, so the list can be followed by ear.
    for (const Row& r : rows)
        each.append(r.label + QStringLiteral(", ") + Diagnoser::hours(r.age) + QStringLiteral(", ") + longWord(r));
    return Fmt::plural(rows.size(), QStringLiteral("program")) + QStringLiteral(" left running: ")
        + each.join(QStringLiteral("; "));
}
