// FindingRow: the row's layout, texts, button label and help, outline and accessible name.
#include "App/Diagnosis/FindingRow.h"

#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/IconView.h"
#include "App/Design/InfoButton.h"
#include "App/Design/VerdictMark.h"
#include "App/Design/Words.h"
#include "Core/Base/Fmt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {
// Fixed widths for the verdict and the button make columns: whatever the word or label, the
// amounts of rows of equal width end at the same place.
constexpr int verdictWidth = 96;
constexpr int buttonWidth = 104;
constexpr int leastHeight = 60;
}

// Places the button, info button and verdict mark made by the base constructor, moving the first
// and last into frames of fixed width. The texts come from refresh(), which has to wait until the
// frames and their layouts exist.
FindingRow::FindingRow(const Finding& f, const Snapshot& snap, bool ending, bool selected, std::function<void()> act,
                       Nav* nav, QWidget* parent)
    : FindingView(f, snap, ending, selected, std::move(act), nav, parent)
{
    setMinimumHeight(leastHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);

    icon_ = new IconView(IconRef(), 28, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    // Holds the name and the count together, so that they shrink as one and share one tooltip
    // area.
    nameBox_ = new QWidget(this);
    auto* names = new QHBoxLayout(nameBox_);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(4);
    name_ = new ClampedLabel(QString(), 1, nameBox_);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFont(RVFont::rvBody());
    // The pointer passes through the name to the box around it, whose tooltip carries the
    // explanation.
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // As wide as the name, shrinking (and cut) only when the row is too narrow for it.
    QSizePolicy fit(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // A freshly made policy has this flag off, so it has to be set before the policy is applied.
    fit.setHeightForWidth(true);
    name_->setSizePolicy(fit);
    names->addWidget(name_, 0, Qt::AlignVCenter);
    count_ = new QLabel(nameBox_);
    count_->setObjectName(QStringLiteral("count"));
    count_->setFont(RVFont::rvBody());
    count_->setAttribute(Qt::WA_TransparentForMouseEvents);
    names->addWidget(count_, 0, Qt::AlignVCenter);
    nameBox_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    row->addWidget(nameBox_, 0, Qt::AlignVCenter);

    // Takes the spare width, pushing the amount and all that follows it to the right.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    amount_ = new QLabel(this);
    amount_->setObjectName(QStringLiteral("amount"));
    amount_->setFont(RVFont::rvMonoNumber());
    amount_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(amount_, 0, Qt::AlignVCenter);

    verdictFrame_ = new QWidget(this);
    verdictFrame_->setFixedWidth(verdictWidth);
    auto* verdictLayout = new QHBoxLayout(verdictFrame_);
    verdictLayout->setContentsMargins(0, 0, 0, 0);
    verdictLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The parent matters later too: showVerdict creates each replacement mark under the old mark's
    // parent, so it lands in this frame again.
    verdict_->setParent(verdictFrame_);
    verdictLayout->addWidget(verdict_);
    row->addWidget(verdictFrame_, 0, Qt::AlignVCenter);

    auto* buttonFrame = new QWidget(this);
    // The frame stays when showRemedy hides the button, so a row without a remedy keeps its 104
    // and its amount stays in line.
    buttonFrame->setFixedWidth(buttonWidth);
    auto* buttonLayout = new QHBoxLayout(buttonFrame);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    button_->setParent(buttonFrame);
    buttonLayout->addWidget(button_);
    row->addWidget(buttonFrame, 0, Qt::AlignVCenter);

    row->addWidget(info_, 0, Qt::AlignVCenter);

    refresh();
    setEnding(ending_);
}

std::optional<QString> FindingRow::buttonLabel(const Finding& f, const Snapshot& snap)
{
    // A remedy's own label wins; "Review" is only the fallback for the two findings tested next.
    if (auto label = Words::remedyLabel(f, snap))
        return label;
    if (f.id == QLatin1String("sessions") || f.remedy.kind == Remedy::Kind::scanDisk)
        return QStringLiteral("Review");
    return std::nullopt;
}

QString FindingRow::buttonHelp(const Finding& f, const CardFace& face)
{
    // Tested before the remedy's kind, so the sessions finding gets this text whatever its remedy
    // is.
    if (f.id == QLatin1String("sessions"))
        return QStringLiteral("Opens Agent sessions");
    if (f.remedy.kind == Remedy::Kind::scanDisk)
        return QStringLiteral("Opens Disk");
    // Made visible here as well because this static method can be handed a face that has not been
    // through FindingValues. The first letter is then capitalised and the key added.
    return FindingValues::shortcutHelp(Fmt::visible(face.does));
}

int FindingRow::liveSessions(const Snapshot& snap)
{
    // Counts only sessions still alive: five in the sample with two ended give 3, and an empty
    // list gives 0.
    return int(std::count_if(snap.sessions.begin(), snap.sessions.end(),
                             [](const AgentSession& s) { return s.alive; }));
}

QString FindingRow::help() const
{
    // Read back from the box, so it is the very text refresh() last set.
    return nameBox_->toolTip();
}

QSize FindingRow::minimumSizeHint() const
{
    const QSize size = QWidget::minimumSizeHint();
    // The layout has no vertical margins, so its own hint can be low: 34 becomes 60, while 72
    // stays 72. This gives callers that ask for the hint the same floor as setMinimumHeight.
    return QSize(size.width(), qMax(size.height(), leastHeight));
}

void FindingRow::refresh()
{
    values_.emplace(f_, snap_);
    const FindingValues& v = *values_;

    icon_->setRef(v.face.icon);
    name_->setText(v.name);
    const bool sessions = f_.id == QLatin1String("sessions");
    // Decided anew at each refresh, because set() may hand this row a different finding; an old
    // number is then hidden, not cleared.
    count_->setVisible(sessions);
    if (sessions)
        count_->setText(QString::number(liveSessions(snap_)));
    for (QWidget* w : {nameBox_, static_cast<QWidget*>(name_), static_cast<QWidget*>(count_)})
        w->setToolTip(v.sentence);

    amount_->setText(v.rowAmount);

    showVerdict(v, verdictFrame_->layout());
    const std::optional<QString> label = buttonLabel(f_, snap_);
    // The help is worked out only when there is a label to attach it to.
    showRemedy(label, label ? buttonHelp(f_, v.face) : QString());

    setAccessibleName(FindingValues::accessibleName(f_, v));
    applyColors();
}

// Runs from refresh() and from the base class on a palette change. The name is left in its default
// colour.
void FindingRow::applyColors()
{
    ink(count_, RVColor::secondary(palette()));
    ink(amount_, amountColor());
}

void FindingRow::paintEvent(QPaintEvent*)
{
    // An unselected row paints nothing of its own, so the list's background shows; setSelected()
    // asks for the repaint when this changes.
    if (!selected_)
        return;
    QPainter painter(this);
    paintOutline(painter, 2, RVColor::rvSignalFill().resolve(palette()));
}
