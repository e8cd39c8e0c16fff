// Hero: the readout and its label on one baseline, the line under them, paddings by size.
#include "App/Design/Hero.h"

#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Readout.h"
#include "Core/Base/Fmt.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QPainter>

namespace {

// The label beside the readout: one line in the title-3 style, secondary, cut when narrow.
class HeroLabel : public QWidget {
public:
    explicit HeroLabel(QWidget* parent)
        : QWidget(parent)
    {
        // The title-3 style at regular weight.
        QFont title = RVFont::rvHeadline();
        title.setWeight(QFont::Normal);
        setFont(title);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setText(const QString& text)
    {
        text_ = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text_) + 1, metrics.height());
    }
    QSize minimumSizeHint() const override { return QSize(0, QFontMetrics(font()).height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(RVColor::secondary(palette()));
        const QFontMetrics metrics(font());
        painter.drawText(QPoint(0, metrics.ascent()), metrics.elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
};

// The readout and the label side by side, spacing 8, on the readout's first baseline.
class BaselineRow : public QWidget {
public:
    BaselineRow(Readout* readout, QWidget* label, QWidget* parent)
        : QWidget(parent)
        , readout_(readout)
        , label_(label)
    {
        readout->setParent(this);
        label->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return measure(readout_->sizeHint().width() + spacing + label_->sizeHint().width()); }
    QSize minimumSizeHint() const override { return measure(readout_->sizeHint().width()); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }

private:
    static constexpr int spacing = 8;

    int labelTop() const
    {
        return QFontMetrics(readout_->numberFont()).ascent() - QFontMetrics(label_->font()).ascent();
    }

    QSize measure(int width) const
    {
        const int top = labelTop();
        const int height = qMax(readout_->sizeHint().height(), top + label_->sizeHint().height());
        return QSize(width, qMax(height, 0));
    }

    void place()
    {
        const QSize number = readout_->sizeHint();
        readout_->setGeometry(0, 0, number.width(), number.height());
        const int x = number.width() + spacing;
        label_->setGeometry(x, labelTop(), qMax(0, width() - x), label_->sizeHint().height());
    }

    Readout* readout_;
    QWidget* label_;
};

constexpr int heroSpacing = 16;
constexpr int gap = 8;
constexpr int sidePadding = 24;

} // namespace

Hero::Hero(Content content, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , content_(std::move(content))
    , trailing_(trailing)
{
    readout_ = new Readout(content_.value, content_.unit, content_.size,
                           content_.live ? Readout::State::live : Readout::State::resolved);
    label_ = new HeroLabel(nullptr);
    line_ = new ClampedLabel(QString(), 2);
    line_->setFont(RVFont::rvCallout());

    words_ = new QWidget(this);
    auto* stack = new QVBoxLayout(words_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    baseline_ = new BaselineRow(readout_, label_, words_);
    stack->addWidget(baseline_);
    stack->addWidget(line_);
    words_->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));

    layout_ = new QGridLayout(this);
    layout_->setHorizontalSpacing(heroSpacing);
    layout_->setVerticalSpacing(12);
    // The flexible gap of at least 8 points, with the stack's spacing on either side of it.
    layout_->setColumnMinimumWidth(1, gap);
    layout_->setColumnStretch(0, 1);
    if (trailing_)
        trailing_->setParent(this);
    arrange(false);
    apply();
}

void Hero::setContent(const Content& content)
{
    // The same words again (a page refreshed by every sample): the layout stands as it is.
    if (content == content_) {
        line_->setColor(RVColor::secondary(palette()));
        return;
    }
    const bool animate = content.value != content_.value && content.live;
    content_ = content;
    readout_->setPointSize(content_.size);
    readout_->setState(content_.live ? Readout::State::live : Readout::State::resolved);
    readout_->setUnit(content_.unit);
    readout_->setValue(content_.value, animate ? RVMotion::respecting(RVMotion::reduceMotion(), RVMotion::tickDown())
                                               : std::nullopt);
    apply();
}

bool Hero::stacks(int width, int words, int trailing)
{
    if (trailing <= 0)
        return false;
    return width - 2 * sidePadding < words + 2 * heroSpacing + gap + trailing;
}

QSize Hero::minimumSizeHint() const
{
    // Stacked, the hero is as narrow as the wider of the readout and the trailing view.
    const QMargins m = layout_->contentsMargins();
    const int trailing = trailing_ ? trailing_->minimumSizeHint().width() : 0;
    const int width = std::max(words_->minimumSizeHint().width(), trailing) + m.left() + m.right();
    return QSize(width, QWidget::minimumSizeHint().height());
}

void Hero::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    restack();
}

bool Hero::event(QEvent* event)
{
    // The words or the trailing view (a button's title) may have changed width.
    if (event->type() == QEvent::LayoutRequest)
        restack();
    return QWidget::event(event);
}

void Hero::restack()
{
    // The line under the words wraps; the readout and its label stay on one line.
    const bool stacked = stacks(width(), baseline_->sizeHint().width(), trailing_ ? trailing_->sizeHint().width() : 0);
    if (stacked != stacked_)
        arrange(stacked);
}

void Hero::arrange(bool stacked)
{
    stacked_ = stacked;
    layout_->removeWidget(words_);
    if (trailing_)
        layout_->removeWidget(trailing_);
    if (stacked) {
        layout_->addWidget(words_, 0, 0, 1, 3, Qt::AlignVCenter);
        if (trailing_)
            layout_->addWidget(trailing_, 1, 0, 1, 3, Qt::AlignRight | Qt::AlignVCenter);
    } else {
        layout_->addWidget(words_, 0, 0, Qt::AlignVCenter);
        if (trailing_)
            layout_->addWidget(trailing_, 0, 2, Qt::AlignVCenter);
    }
    layout_->invalidate();
    updateGeometry();
}

int Hero::topPadding(qreal size)
{
    return size > 40 ? 32 : 16;
}

void Hero::apply()
{
    // The line may name programs (a result line): as they are (Fmt::visible).
    static_cast<HeroLabel*>(label_)->setText(Fmt::visible(content_.label));
    line_->setText(Fmt::visible(content_.line.value_or(QString())));
    line_->setVisible(content_.line.has_value());
    line_->setColor(RVColor::secondary(palette()));
    layout_->setContentsMargins(sidePadding, topPadding(content_.size), sidePadding, 12);
    // Showing or hiding the line changes the height even before the hero is on screen.
    line_->parentWidget()->layout()->invalidate();
    layout_->invalidate();
    updateGeometry();
}
