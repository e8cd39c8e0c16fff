// FindingView: the remedy's button and menu item, the info button, dimming, outline and clicks.
#include "App/Diagnosis/FindingView.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/InfoButton.h"
#include "App/Design/RowMenu.h"
#include "App/Design/VerdictMark.h"

#include <QAction>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {
constexpr qreal radius = 10;
constexpr qreal endingOpacity = 0.4;
}

FindingView::FindingView(const Finding& f, const Snapshot& snap, bool ending, bool selected,
                         std::function<void()> act, Nav* nav, QWidget* parent)
    : QWidget(parent)
    , f_(f)
    , snap_(snap)
    , ending_(ending)
    , selected_(selected)
    , act_(std::move(act))
    , nav_(nav)
{
    const auto run = [this] {
        // A copy runs: what it starts may end in a sample that deletes this view.
        if (const std::function<void()> act = act_)
            act();
    };
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("remedy"));
    connect(button_, &QPushButton::clicked, this, run);
    // The context menu's item runs the remedy even while the view is ending; only the button waits.
    menuAction_ = new QAction(this);
    connect(menuAction_, &QAction::triggered, this, run);
    addAction(menuAction_);
    // The menu shows the item's text and runs a copy of the remedy: the view may go while it is up.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (menuAction_->isVisible())
            RowMenu::popup(this, mapToGlobal(at), {{menuAction_->text(), QStringLiteral("remedy"), act_}});
    });
    info_ = new InfoButton(Info::finding(f_.id), nav, this);
    verdict_ = new VerdictMark(Tone::safe, std::nullopt, false, this);
    verdict_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FindingView::set(const Finding& f, const Snapshot& snap)
{
    const bool newInfo = f.id != f_.id;
    f_ = f;
    snap_ = snap;
    if (newInfo) {
        auto* replacement = new InfoButton(Info::finding(f_.id), nav_, this);
        delete layout()->replaceWidget(info_, replacement);   // the old widget's item is ours to delete
        delete info_;
        info_ = replacement;
    }
    refresh();
}

void FindingView::setEnding(bool ending)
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

void FindingView::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void FindingView::showVerdict(const FindingValues& values, QLayout* within)
{
    if (verdict_->verdict() == values.tone && verdict_->shownWord() == values.markWord.value_or(Tones::word(values.tone)))
        return;
    auto* mark = new VerdictMark(values.tone, values.markWord, false, verdict_->parentWidget());
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    delete within->replaceWidget(verdict_, mark);
    delete verdict_;
    verdict_ = mark;
}

void FindingView::showRemedy(const std::optional<QString>& label, const QString& help)
{
    button_->setVisible(label.has_value());
    button_->setText(label.value_or(QString()));
    button_->setToolTip(label ? help : QString());
    menuAction_->setText(label.value_or(QString()));
    menuAction_->setVisible(label.has_value());
    setContextMenuPolicy(label ? Qt::CustomContextMenu : Qt::NoContextMenu);
}

QColor FindingView::amountColor() const
{
    return f_.gainBytes > 0 ? RVColor::rvSignalText().resolve(palette()) : RVColor::secondary(palette());
}

void FindingView::ink(QLabel* label, const QColor& color)
{
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    colors.setColor(QPalette::Text, color);
    label->setPalette(colors);
}

void FindingView::paintOutline(QPainter& painter, qreal line, const QColor& color) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), radius - line / 2,
                           radius - line / 2);
    painter.strokePath(outline, QPen(color, line));
}

void FindingView::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so that the release comes back to the view wherever on it the press was.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void FindingView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void FindingView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}
