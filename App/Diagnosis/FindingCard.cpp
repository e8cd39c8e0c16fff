// FindingCard: the card's two rows, its ground and outline, dimming, menu and accessible name.
#include "App/Diagnosis/FindingCard.h"

#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/IconView.h"
#include "App/Design/InfoButton.h"
#include "App/Design/VerdictMark.h"
#include "App/Design/Words.h"
#include "Core/Fmt.h"

#include <QAction>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr qreal radius = 10;
constexpr qreal endingOpacity = 0.4;

// A label's text colour whichever role it draws with (Text on a Base ground, WindowText elsewhere).
void ink(QLabel* label, const QColor& color)
{
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    colors.setColor(QPalette::Text, color);
    label->setPalette(colors);
}
constexpr qreal groundOpacity = 0.7;
}

FindingCard::FindingCard(const Finding& f, const Snapshot& snap, bool ending, bool selected,
                         std::function<void()> act, Nav* nav, QWidget* parent)
    : QWidget(parent)
    , f_(f)
    , snap_(snap)
    , ending_(ending)
    , selected_(selected)
    , act_(std::move(act))
    , nav_(nav)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top_ = top;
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
    sentence_->setFont(RVFont::rvCallout());
    // Room for two lines even when the sentence needs one, so that cards of one list line up.
    sentence_->setMinimumHeight(2 * QFontMetrics(sentence_->font()).lineSpacing());
    texts->addWidget(sentence_);
    top->addLayout(texts, 1);
    info_ = new InfoButton(Info::finding(f_.id), nav, this);
    top->addWidget(info_, 0, Qt::AlignTop);
    column->addLayout(top);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bottom_ = bottom;
    amount_ = new QLabel(this);
    amount_->setObjectName(QStringLiteral("amount"));
    amount_->setFont(RVFont::rvMonoNumber());
    bottom->addWidget(amount_, 0, Qt::AlignVCenter);
    // The verdict goes in at index 1 (refresh); then the spacer and the button.
    bottom->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("remedy"));
    bottom->addWidget(button_, 0, Qt::AlignVCenter);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (act_)
            act_();
    });
    column->addLayout(bottom);
    column->addStretch(1);

    for (QWidget* w : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(sentence_), static_cast<QWidget*>(amount_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The context menu's item runs the remedy even while the card is ending.
    menuAction_ = new QAction(this);
    connect(menuAction_, &QAction::triggered, this, [this] {
        if (act_)
            act_();
    });
    addAction(menuAction_);

    refresh();
    setEnding(ending);
}

FindingCard::FindingCard(const Finding& f, const Snapshot& snap, std::function<void()> act, Nav* nav, QWidget* parent)
    : FindingCard(f, snap, false, false, std::move(act), nav, parent)
{
}

void FindingCard::set(const Finding& f, const Snapshot& snap)
{
    const bool newInfo = f.id != f_.id;
    f_ = f;
    snap_ = snap;
    if (newInfo) {
        auto* replacement = new InfoButton(Info::finding(f_.id), nav_, this);
        top_->replaceWidget(info_, replacement);
        delete info_;
        info_ = replacement;
    }
    refresh();
}

void FindingCard::setEnding(bool ending)
{
    ending_ = ending;
    button_->setEnabled(!ending_);
    if (ending_) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(endingOpacity);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

void FindingCard::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void FindingCard::setAct(std::function<void()> act)
{
    act_ = std::move(act);
}

std::optional<QString> FindingCard::buttonLabel(const Finding& f, const Snapshot& snap)
{
    return Words::remedyLabel(f, snap);
}

void FindingCard::refresh()
{
    values_.emplace(f_, snap_);
    const FindingValues& v = *values_;

    icon_->setRef(v.face.icon);
    name_->setText(v.name);
    name_->setToolTip(v.face.name);
    sentence_->setText(v.sentence);
    amount_->setText(Fmt::mb(v.amountBytes));

    auto* mark = qobject_cast<VerdictMark*>(verdict_);
    if (!mark || mark->verdict() != v.tone || mark->shownWord() != v.keptWord.value_or(Tones::word(v.tone))) {
        delete verdict_;
        verdict_ = new VerdictMark(v.tone, v.keptWord, false, this);
        verdict_->setAttribute(Qt::WA_TransparentForMouseEvents);
        static_cast<QHBoxLayout*>(bottom_)->insertWidget(1, verdict_, 0, Qt::AlignVCenter);
    }

    const std::optional<QString> label = buttonLabel(f_, snap_);
    button_->setVisible(label.has_value());
    button_->setText(label.value_or(QString()));
    button_->setToolTip(label ? FindingValues::shortcutHelp(v.face.does) : QString());
    menuAction_->setText(label.value_or(QString()));
    menuAction_->setVisible(label.has_value());
    setContextMenuPolicy(label ? Qt::ActionsContextMenu : Qt::NoContextMenu);

    setAccessibleName(FindingValues::accessibleName(f_, v));
    applyColors();
}

void FindingCard::applyColors()
{
    sentence_->setColor(RVColor::secondary(palette()));
    ink(amount_, f_.gainBytes > 0 ? RVColor::rvSignalText().resolve(palette()) : RVColor::secondary(palette()));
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

    const qreal line = selected_ ? 2 : 1;
    const QColor ink = selected_ ? RVColor::rvSignalFill().resolve(palette()) : RVColor::rvSeparator(palette());
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), radius - line / 2,
                           radius - line / 2);
    painter.strokePath(outline, QPen(ink, line));
}

void FindingCard::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so that the release comes back to the card wherever on it the press was.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void FindingCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void FindingCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}
