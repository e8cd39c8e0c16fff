// Hero: the readout and its label on one baseline, the line under them, paddings by size.
#include "App/Design/Hero.h"

#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Readout.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>

namespace {

// The label beside the readout: one line in the title-3 style, secondary, cut when narrow.
class HeroLabel : public QWidget {
public:
    explicit HeroLabel(QWidget* parent)
        : QWidget(parent)
    {
        QFont title = QWidget::font();
        const qreal body = title.pointSizeF() > 0 ? title.pointSizeF() : 10.0;
        title.setPointSizeF(body * 20.0 / 13.0);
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

    auto* words = new QWidget(this);
    auto* stack = new QVBoxLayout(words);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    stack->addWidget(new BaselineRow(readout_, label_, words));
    stack->addWidget(line_);
    // The words keep their width before the trailing view does.
    words->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));

    layout_ = new QHBoxLayout(this);
    layout_->setSpacing(16);
    layout_->addWidget(words, 1, Qt::AlignVCenter);
    // The flexible gap of at least 8 points, with the stack's spacing on either side of it.
    layout_->addSpacing(8);
    if (trailing_) {
        trailing_->setParent(this);
        layout_->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    apply();
}

void Hero::setContent(const Content& content)
{
    const bool animate = content.value != content_.value && content.live;
    content_ = content;
    readout_->setPointSize(content_.size);
    readout_->setState(content_.live ? Readout::State::live : Readout::State::resolved);
    readout_->setUnit(content_.unit);
    readout_->setValue(content_.value, animate ? RVMotion::respecting(RVMotion::reduceMotion(), RVMotion::tickDown())
                                               : std::nullopt);
    apply();
}

int Hero::topPadding(qreal size)
{
    return size > 40 ? 32 : 16;
}

void Hero::apply()
{
    static_cast<HeroLabel*>(label_)->setText(content_.label);
    line_->setText(content_.line.value_or(QString()));
    line_->setVisible(content_.line.has_value());
    line_->setColor(RVColor::secondary(palette()));
    layout_->setContentsMargins(24, topPadding(content_.size), 24, 12);
    // Showing or hiding the line changes the height even before the hero is on screen.
    line_->parentWidget()->layout()->invalidate();
    layout_->invalidate();
    updateGeometry();
}
