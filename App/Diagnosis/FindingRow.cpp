// FindingRow: the row's layout, texts, button, context menu, outline, dimming and accessible name.
#include "App/Diagnosis/FindingRow.h"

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

namespace {
constexpr int verdictWidth = 96;
constexpr int buttonWidth = 104;
constexpr int leastHeight = 60;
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
}

FindingRow::FindingRow(const Finding& f, const Snapshot& snap, bool ending, bool selected, std::function<void()> act,
                       Nav* nav, QWidget* parent)
    : QWidget(parent)
    , f_(f)
    , snap_(snap)
    , ending_(ending)
    , selected_(selected)
    , act_(std::move(act))
    , nav_(nav)
{
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(leastHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 0, 16, 0);
    row_->setSpacing(12);

    icon_ = new IconView(IconRef(), 28, this);
    row_->addWidget(icon_, 0, Qt::AlignVCenter);

    nameBox_ = new QWidget(this);
    auto* names = new QHBoxLayout(nameBox_);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(4);
    name_ = new ClampedLabel(QString(), 1, nameBox_);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFont(RVFont::rvBody());
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // As wide as the name, shrinking (and cut) only when the row is too narrow for it.
    QSizePolicy fit(QSizePolicy::Maximum, QSizePolicy::Preferred);
    fit.setHeightForWidth(true);
    name_->setSizePolicy(fit);
    names->addWidget(name_, 0, Qt::AlignVCenter);
    count_ = new QLabel(nameBox_);
    count_->setObjectName(QStringLiteral("count"));
    count_->setFont(RVFont::rvBody());
    count_->setAttribute(Qt::WA_TransparentForMouseEvents);
    names->addWidget(count_, 0, Qt::AlignVCenter);
    nameBox_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    row_->addWidget(nameBox_, 0, Qt::AlignVCenter);

    row_->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    amount_ = new QLabel(this);
    amount_->setObjectName(QStringLiteral("amount"));
    amount_->setFont(RVFont::rvMonoNumber());
    amount_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row_->addWidget(amount_, 0, Qt::AlignVCenter);

    verdictFrame_ = new QWidget(this);
    verdictFrame_->setFixedWidth(verdictWidth);
    auto* verdictLayout = new QHBoxLayout(verdictFrame_);
    verdictLayout->setContentsMargins(0, 0, 0, 0);
    verdictLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row_->addWidget(verdictFrame_, 0, Qt::AlignVCenter);

    auto* buttonFrame = new QWidget(this);
    buttonFrame->setFixedWidth(buttonWidth);
    auto* buttonLayout = new QHBoxLayout(buttonFrame);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    button_ = new QPushButton(buttonFrame);
    button_->setObjectName(QStringLiteral("remedy"));
    buttonLayout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (act_)
            act_();
    });
    row_->addWidget(buttonFrame, 0, Qt::AlignVCenter);

    info_ = new InfoButton(Info::finding(f_.id), nav, this);
    row_->addWidget(info_, 0, Qt::AlignVCenter);

    // The context menu's item runs the remedy even while the row is ending; only the button waits.
    menuAction_ = new QAction(this);
    connect(menuAction_, &QAction::triggered, this, [this] {
        if (act_)
            act_();
    });
    addAction(menuAction_);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    refresh();
    setEnding(ending);
}

void FindingRow::set(const Finding& f, const Snapshot& snap)
{
    const bool newInfo = f.id != f_.id;
    f_ = f;
    snap_ = snap;
    if (newInfo) {
        auto* replacement = new InfoButton(Info::finding(f_.id), nav_, this);
        row_->replaceWidget(info_, replacement);
        delete info_;
        info_ = replacement;
    }
    refresh();
}

void FindingRow::setEnding(bool ending)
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

void FindingRow::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void FindingRow::setAct(std::function<void()> act)
{
    act_ = std::move(act);
}

std::optional<QString> FindingRow::buttonLabel(const Finding& f, const Snapshot& snap)
{
    if (auto label = Words::remedyLabel(f, snap))
        return label;
    if (f.id == QLatin1String("sessions") || f.remedy.kind == Remedy::Kind::scanDisk)
        return QStringLiteral("Review");
    return std::nullopt;
}

QString FindingRow::buttonHelp(const Finding& f, const CardFace& face)
{
    if (f.id == QLatin1String("sessions"))
        return QStringLiteral("Opens Agent sessions");
    if (f.remedy.kind == Remedy::Kind::scanDisk)
        return QStringLiteral("Opens Disk");
    return FindingValues::shortcutHelp(face.does);
}

int FindingRow::liveSessions(const Snapshot& snap)
{
    return int(std::count_if(snap.sessions.begin(), snap.sessions.end(),
                             [](const AgentSession& s) { return s.alive; }));
}

QString FindingRow::help() const
{
    return nameBox_->toolTip();
}

QSize FindingRow::minimumSizeHint() const
{
    QSize size = QWidget::minimumSizeHint();
    return QSize(size.width(), qMax(size.height(), leastHeight));
}

void FindingRow::refresh()
{
    values_.emplace(f_, snap_);
    const FindingValues& v = *values_;

    icon_->setRef(v.face.icon);
    name_->setText(v.name);
    const bool sessions = f_.id == QLatin1String("sessions");
    count_->setVisible(sessions);
    if (sessions)
        count_->setText(QString::number(liveSessions(snap_)));
    nameBox_->setToolTip(v.sentence);
    name_->setToolTip(v.sentence);
    count_->setToolTip(v.sentence);

    const auto amount = Fmt::amount(v.amountBytes);
    amount_->setText(amount[0] + QLatin1Char(' ') + amount[1]);

    auto* mark = qobject_cast<VerdictMark*>(verdict_);
    if (!mark || mark->verdict() != v.tone || mark->shownWord() != v.keptWord.value_or(Tones::word(v.tone))) {
        delete verdict_;
        verdict_ = new VerdictMark(v.tone, v.keptWord, false, verdictFrame_);
        verdictFrame_->layout()->addWidget(verdict_);
        verdict_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    const std::optional<QString> label = buttonLabel(f_, snap_);
    button_->setVisible(label.has_value());
    button_->setText(label.value_or(QString()));
    button_->setToolTip(label ? buttonHelp(f_, v.face) : QString());
    menuAction_->setText(label.value_or(QString()));
    menuAction_->setVisible(label.has_value());
    setContextMenuPolicy(label ? Qt::ActionsContextMenu : Qt::NoContextMenu);

    setAccessibleName(FindingValues::accessibleName(f_, v));
    applyColors();
}

void FindingRow::applyColors()
{
    ink(count_, RVColor::secondary(palette()));
    ink(amount_, f_.gainBytes > 0 ? RVColor::rvSignalText().resolve(palette()) : RVColor::secondary(palette()));
}

void FindingRow::paintEvent(QPaintEvent*)
{
    if (!selected_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal line = 2;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), radius - line / 2,
                           radius - line / 2);
    painter.strokePath(outline, QPen(RVColor::rvSignalFill().resolve(palette()), line));
}

void FindingRow::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so that the release comes back to the row wherever on it the press was.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void FindingRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void FindingRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}
