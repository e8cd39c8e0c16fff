// ModePicker: the option capsules, their selected look and the picked signal.
#include "App/Design/ModePicker.h"

#include "App/Design/DesignSystem.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace {

// Shows a row of options with one look for the selected one, and reports clicks. setSelection()
// sets the look of all buttons together; a click runs it and then emits picked(), while a direct
// call changes the look without that signal. buttons_ and options_ are matched by index, so they
// must keep the same length and order. The picker paints the shared ground, and each option paints
// its own capsule over it.
constexpr int optionPadding = 12;
constexpr int optionHeight = 22;

// One option: its label on an amber capsule when selected, on nothing otherwise.
class ModeOption : public QAbstractButton {
public:
    explicit ModeOption(const QString& label, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(label);
        setCheckable(true);
        setAccessibleName(label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Options take focus from the Tab key only, so a click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
    }

    QFont face() const
    {
        QFont font = RVFont::rvCallout();
        font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
        return font;
    }

    QSize sizeHint() const override
    {
        // As wide as the semibold label, so selecting does not move the options.
        QFont bold = face();
        // The weight is forced here because face() follows the checked state and would give a
        // narrower width for an unselected option.
        bold.setWeight(QFont::DemiBold);
        return QSize(QFontMetrics(bold).horizontalAdvance(text()) + 2 * optionPadding, optionHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = rect();
        if (isChecked()) {
            QPainterPath path;
            path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
            painter.fillPath(path, RVColor::rvSignalFill().resolve(palette()));
        }
        QStyleOptionButton option;
        option.initFrom(this);
        // The ring shows only when focus was last moved by keyboard, not whenever the option has
        // it.
        if (hasFocus() && (option.state & QStyle::State_KeyboardFocusChange)) {
            QPainterPath ring;
            // The inset is half the 1.5-point pen, which keeps the ring inside the widget. At a
            // height of 22 the radius becomes 11 - 0.75 = 10.25.
            ring.addRoundedRect(capsule.adjusted(0.75, 0.75, -0.75, -0.75), capsule.height() / 2 - 0.75,
                                capsule.height() / 2 - 0.75);
            painter.strokePath(ring, QPen(RVColor::rvSignalText().resolve(palette()), 1.5));
        }
        painter.setPen(isChecked() ? RVColor::rvOnSignal().resolve(palette()) : RVColor::primary(palette()));
        painter.setFont(face());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

    // A click on the selected option keeps it selected.
    void nextCheckState() override { }
};

} // namespace

ModePicker::ModePicker(QList<Option> options, QVariant selection, QWidget* parent)
    : QWidget(parent)
    , options_(std::move(options))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);
    for (const Option& option : options_) {
        auto* button = new ModeOption(option.label, this);
        layout->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.append(button);
        // The handler keeps its own copy of the value, as it runs long after this loop has ended.
        const QVariant value = option.value;
        connect(button, &QAbstractButton::clicked, this, [this, value] {
            // The click itself does not check the button, because nextCheckState() does nothing.
            // Selecting before the signal means that receivers already find the new selection;
            // clicking the selected option emits again.
            setSelection(value);
            emit picked(value);
        });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // This must follow the loop, since it can only check buttons that exist.
    setSelection(selection);
}

void ModePicker::setSelection(const QVariant& value)
{
    selection_ = value;
    for (qsizetype i = 0; i < buttons_.size(); ++i) {
        // A value that matches no option leaves all of them unchecked, and options with equal
        // values would be checked together.
        buttons_[i]->setChecked(options_[i].value == value);
        buttons_[i]->updateGeometry();
        buttons_[i]->update();
    }
}

void ModePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = RVColor::primary(palette());
    ground.setAlphaF(0.07f);
    QPainterPath capsule;
    const QRectF edge = rect();
    // A radius of half the height makes both ends full half circles.
    capsule.addRoundedRect(edge, edge.height() / 2, edge.height() / 2);
    painter.fillPath(capsule, ground);
}
