// The sidebar's row for one page, drawn and made accessible as one selectable element.
#include "App/Shell/SidebarRow.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Symbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace {

// A sidebar row is one accessible element: its title and badge, selected or not.
class SidebarRowAccessible : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(SidebarRow* row)
        : QAccessibleWidget(row, QAccessible::PageTab)
    {
    }

    // The base class supplies the general state such as focus and enabled; the selection is read
    // from the row at each query, so nothing here can go stale.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* row = static_cast<const SidebarRow*>(widget());
        state.selectable = true;
        state.selected = row->isSelected();
        return state;
    }

    QStringList actionNames() const override { return { pressAction() }; }

    void doAction(const QString& name) override
    {
        // click() emits the same clicked signal as the mouse, so assistive technology changes
        // pages by the same path.
        if (name == pressAction())
            static_cast<SidebarRow*>(widget())->click();
    }
};

// Qt offers objects of other classes here too, and null lets it look elsewhere. The match is on
// the meta-object's class name, so this string has to change if SidebarRow is renamed.
QAccessibleInterface* sidebarRowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("SidebarRow") && object && object->isWidgetType())
        return new SidebarRowAccessible(static_cast<SidebarRow*>(object));
    return nullptr;
}

} // namespace

SidebarRow::SidebarRow(Destination d, QWidget* parent)
    : QAbstractButton(parent)
    , d_(d)
{
    // A function-local static is initialised once, so the factory is installed with the first row
    // and not again for each further one.
    static const bool accessible = (QAccessible::installFactory(sidebarRowAccessible), true);
    Q_UNUSED(accessible);
    setText(Destinations::title(d));
    setFont(RVFont::rvBody());
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    updateAccessibleName();
}

void SidebarRow::setBadge(const std::optional<QString>& badge)
{
    // No badge and an empty string count as different values here.
    if (badge_ == badge)
        return;
    badge_ = badge;
    updateAccessibleName();
    update();
}

void SidebarRow::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    // Set before the accessibility event below, because a listener may answer it by asking for
    // state(), which reads this field.
    selected_ = selected;
    QFont font = RVFont::rvBody();
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    setFont(font);
    QAccessible::State changed;
    // The event carries which flags changed, not their new values, so this is true for deselecting
    // as well.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

QSize SidebarRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Left margin, symbol slot, gap, title and right margin, matching paintEvent: a 60 px title
    // needs 104, and a 10 px badge with its gap makes it 122.
    int width = 8 + 20 + 8 + metrics.horizontalAdvance(text()) + 8;
    if (badge_)
        width += 8 + QFontMetrics(RVFont::rvCaption()).horizontalAdvance(*badge_);
    return QSize(width, rowHeight);
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const Appearance appearance = Appearances::of(pal);

    // Transparent stands for no ground and skips the fill below; selection takes precedence over
    // hover.
    QColor ground = Qt::transparent;
    if (selected_) {
        ground = RVColor::rvSignalFill().resolve(appearance);
    } else if (hover_) {
        ground = RVColor::primary(pal);
        ground.setAlphaF(0.06f);
    }
    if (ground.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }

    const QColor rowColor = selected_ ? RVColor::rvOnSignal().resolve(appearance) : RVColor::primary(pal);
    const QColor quiet = selected_ ? rowColor : RVColor::secondary(pal);
    int x = 8;
    const int symbolWidth = 20;
    const int symbol = 16;
    // The 16 px symbol is centred in its 20 px slot, at x 10 and y 6 in the 28 px row; the title
    // then starts at 36.
    painter.drawPixmap(QRect(x + (symbolWidth - symbol) / 2, (rowHeight - symbol) / 2, symbol, symbol),
        Symbols::pixmap(Destinations::symbol(d_), symbol, quiet, devicePixelRatioF()));
    x += symbolWidth + 8;

    // The badge is placed first and the title gets what is left. In a row 200 wide, a 10 px badge
    // spans 182 to 192, right drops to 174, and the title has 138 px.
    int right = width() - 8;
    if (badge_) {
        painter.setFont(RVFont::rvCaption());
        painter.setPen(quiet);
        const int badgeWidth = painter.fontMetrics().horizontalAdvance(*badge_);
        painter.drawText(QRect(right - badgeWidth, 0, badgeWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter, *badge_);
        right -= badgeWidth + 8;
    }
    // Back from the caption font before the title is measured, as eliding uses the painter's
    // current metrics.
    painter.setFont(font());
    painter.setPen(rowColor);
    // A row too narrow for both gives the title zero width, never a negative one.
    const QRect titleArea(x, 0, qMax(0, right - x), rowHeight);
    painter.drawText(titleArea, Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(text(), Qt::ElideRight, titleArea.width()));

    if (hasFocus()) {
        QPen focus(RVColor::rvTint(pal), 1.5);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        // Inset by 1, the 1.5 px stroke stays inside the row, and the radius of 7 keeps its
        // corners parallel to the ground's radius of 8.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
}

void SidebarRow::enterEvent(QEnterEvent* event)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarRow::updateAccessibleName()
{
    // The badge is part of the spoken name, so a title with badge "3" is read as the title, a
    // comma and 3.
    setAccessibleName(badge_ ? text() + QStringLiteral(", ") + *badge_ : text());
}
