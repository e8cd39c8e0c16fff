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
#include "Core/Classifier.h"
#include "Core/Diagnoser.h"
#include "Core/Fmt.h"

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
        setAccessibleName(text_);
    }

    QSize sizeHint() const override
    {
        // The advance is fractional; whole pixels short of it would cut the text.
        const QFontMetricsF m(font());
        return {int(std::ceil(m.horizontalAdvance(text_))) + 1, int(std::ceil(m.height()))};
    }
    QSize minimumSizeHint() const override { return {fontMetrics().horizontalAdvance(QStringLiteral("ab…yz")), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading, fontMetrics().elidedText(text_, Qt::ElideMiddle, width()));
    }

private:
    QString text_;
};

std::optional<Finding> findingAbout(const Snapshot& snap, int32_t pid)
{
    const QString orphan = QStringLiteral("orphan:") + QString::number(pid);
    const QString db = QStringLiteral("db:") + QString::number(pid);
    for (const Finding& f : snap.findings)
        if (f.id == orphan || f.id == db)
            return f;
    return std::nullopt;
}

QWidget* rowWidget(const LeftoverStrip::Row& row, const Snapshot& snap, Nav* nav, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setMinimumHeight(60);
    w->setToolTip(LeftoverStrip::tooltip(row));
    auto* line = new QHBoxLayout(w);
    line->setContentsMargins(16, 0, 16, 0);
    line->setSpacing(12);

    line->addWidget(new IconView(AppIcons::ref(row.label, snap.processes), 28, w));
    auto* name = new MiddleCutLabel(row.label, w);
    name->setObjectName(QStringLiteral("label"));
    name->setFont(RVFont::rvBody());
    line->addWidget(name);
    auto* age = new QLabel(Diagnoser::hours(row.age), w);
    age->setFont(RVFont::rvBody());
    age->setForegroundRole(QPalette::PlaceholderText);
    line->addWidget(age);
    line->addStretch(1);
    line->addSpacing(8);
    const bool signal = LeftoverStrip::signalAmount(row);
    auto* amount = new TintedLabel(Fmt::mb(row.mb), [signal](const QPalette& p) {
        return signal ? RVColor::rvSignalText().resolve(p) : RVColor::secondary(p);
    }, w);
    amount->setObjectName(QStringLiteral("amount"));
    amount->setFont(RVFont::rvMonoNumber());
    line->addWidget(amount);
    auto* mark = new VerdictMark(row.tone, LeftoverStrip::badgeWord(row), false, w);
    mark->setFixedWidth(std::max(96, mark->sizeHint().width()));
    line->addWidget(mark);
    line->addWidget(new InfoButton(row.finding ? Info::finding(*row.finding) : Info::page(Destination::sessions), nav, w));
    return w;
}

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
    setSnapshot(snap);
}

void LeftoverStrip::setSnapshot(const Snapshot& snap)
{
    QList<Row> rows = LeftoverStrip::rows(snap, clock_());
    QList<QString> shown;
    for (const Row& r : rows)
        shown.append(QString::number(r.id) + QLatin1Char('\n') + tooltip(r) + QLatin1Char('\n') + badgeWord(r)
                     + QLatin1Char('\n') + r.finding.value_or(QString()) + QLatin1Char('\n')
                     + QString::number(int(r.tone)));
    rows_ = std::move(rows);
    setAccessibleName(accessibleLabel(rows_));
    if (shown == shown_ && !shown_.isEmpty())
        return;
    shown_ = shown;
    build(snap);
}

void LeftoverStrip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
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
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (i > 0)
            group_->addRow(new RowDivider(60, group_));
        QWidget* row = rowWidget(rows_[i], snap, nav_, group_);
        row->setObjectName(QStringLiteral("leftover.") + QString::number(rows_[i].id));
        group_->addRow(row);
    }
}

QList<LeftoverStrip::Row> LeftoverStrip::rows(const Snapshot& snap, const QDateTime& now)
{
    QSet<int32_t> freePids;
    for (const Finding& f : snap.freeable())
        for (int32_t pid : f.remedy.pids)
            freePids.insert(pid);

    QList<Row> rows;
    for (const Proc& p : snap.orphans) {
        Row row;
        row.id = p.id;
        if (const std::optional<Finding> f = findingAbout(snap, p.id)) {
            row.tone = tone(*f);
            row.kept = f->neverReason == Diagnoser::keptReason();
            row.finding = f->id;
        } else {
            row.tone = freePids.contains(p.id) ? Tone::safe : Tone::advice;
        }
        if (row.kept)
            row.tone = Tone::advice;
        row.label = label(Classifier::group(p));
        row.age = p.age(now);
        row.mb = p.footprintBytes;
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.age > b.age; });
    return rows;
}

QString LeftoverStrip::label(const QString& group)
{
    QString text = group;
    return text.replace(QStringLiteral(": "), QStringLiteral(" "));
}

QString LeftoverStrip::badgeWord(const Row& row)
{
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
        return QStringLiteral("Left alone — a database");
    case Tone::advice:
        break;
    }
    return QStringLiteral("Left alone");
}

bool LeftoverStrip::signalAmount(const Row& row)
{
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
    for (const Row& r : rows)
        each.append(r.label + QStringLiteral(", ") + Diagnoser::hours(r.age) + QStringLiteral(", ") + longWord(r));
    return Fmt::plural(rows.size(), QStringLiteral("program")) + QStringLiteral(" left running: ")
        + each.join(QStringLiteral("; "));
}
