// The main window's sidebar: the page rows, their badges from each snapshot, the settings link.
#include "App/Shell/Sidebar.h"

#include "App/Design/BetaBadge.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Divider.h"
#include "App/Design/Symbols.h"
#include "Platform/Base/PlatformWords.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The link to the settings: gear, "Settings", and the shortcut in the secondary colour.
class SettingsLink : public QAbstractButton {
public:
    explicit SettingsLink(QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setText(QStringLiteral("Settings"));
        setAccessibleName(text());
        setFont(RVFont::rvBody());
        setCursor(Qt::PointingHandCursor);
        // The link can be reached with Tab, but a mouse click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
    }

    static QString shortcut() { return PlatformWords::shortcutPrefix() + QLatin1Char(','); }
    static constexpr int inset = 4;

    // The width follows what paintEvent draws: the inset on both sides, the 16 px gear, a 6 px
    // gap, the label, at least 12 px of space, then the shortcut. Change the two together. The
    // least height of 18 leaves one pixel above and below the gear.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(2 * inset + 16 + 6 + metrics.horizontalAdvance(text()) + 12 + metrics.horizontalAdvance(shortcut()),
            qMax(18, metrics.height()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The link is disabled while there is nothing to open, and then the gear and label take
        // the same secondary colour as the shortcut.
        const QColor ink = isEnabled() ? RVColor::primary(palette()) : RVColor::secondary(palette());
        const int symbol = 16;
        // Room on both sides for the focus frame.
        const QRect inner = rect().adjusted(inset, 0, -inset, 0);
        const QRect icon(inner.left(), (height() - symbol) / 2, symbol, symbol);
        painter.drawPixmap(icon, Symbols::pixmap(QStringLiteral("gearshape"), symbol, ink, devicePixelRatioF()));
        painter.setPen(ink);
        painter.drawText(inner.adjusted(symbol + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        painter.setPen(RVColor::secondary(palette()));
        // Label and shortcut share one rectangle and are drawn from opposite ends, so only the 12
        // px reserved in sizeHint keeps them apart.
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, shortcut());
        // A Tab stop shows that it has the focus, as the rows above it do.
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(RVColor::rvTint(palette()), 1.5));
            painter.setBrush(Qt::NoBrush);
            // The pen is centred on its path, so an inset of half its 1.5 px width keeps the whole
            // stroke inside the widget.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
    }
};

} // namespace

Sidebar::Sidebar(Nav* nav, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent)
    , nav_(nav)
{
    setFixedWidth(columnWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the viewport's width, so the rows stretch with it; a title that is too long
    // is elided by its row instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The rows are the Tab stops; the list around them is not one (it would show no focus).
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(8, 4, 8, 0);
    rows->setSpacing(2);
    for (Destination d : Destinations::allCases()) {
        auto* row = new SidebarRow(d, list);
        row->setObjectName(QStringLiteral("row.") + Destinations::rawValue(d));
        // A click does not mark the row itself. It goes through select() to nav_, and the row is
        // marked when destinationChanged comes back, so the selection follows the Nav however the
        // page was changed.
        connect(row, &SidebarRow::clicked, this, [this, d] { select(d); });
        rows->addWidget(row);
        rows_ << row;
    }
    rows->addStretch();
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);

    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(16, 0, 16, 12);
    bottom->setSpacing(8);
    // The link reaches out by its inset, so that its gear lines up with the rest and its focus frame
    // has room round it.
    auto* link = new QHBoxLayout;
    link->setContentsMargins(-SettingsLink::inset, 0, -SettingsLink::inset, 0);
    settings_ = new SettingsLink(this);
    settings_->setObjectName(QStringLiteral("settings"));
    // The callback is looked up at each click, so one set later by setOpenSettings takes effect
    // without connecting again.
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        if (openSettings_)
            openSettings_();
    });
    // Must come after settings_ is created, because setOpenSettings enables or disables that
    // button.
    setOpenSettings(std::move(openSettings));
    link->addWidget(settings_);
    bottom->addLayout(link);
    bottom->addWidget(new Divider(this));
    auto* badge = new BetaBadge(this);
    bottom->addWidget(badge, 0, Qt::AlignLeft);
    outer->addLayout(bottom);

    // The signal connected below reports later changes only, so the first selection is made by
    // hand. Without a Nav the diagnosis row is marked and clicks do nothing.
    const Destination current = nav_ ? nav_->destination() : Destination::diagnosis;
    for (SidebarRow* row : std::as_const(rows_))
        row->setSelected(row->destination() == current);
    if (nav_) {
        connect(nav_, &Nav::destinationChanged, this, [this](Destination d) {
            for (SidebarRow* row : std::as_const(rows_))
                row->setSelected(row->destination() == d);
        });
    }
    // Applies the badge rules once, so that the fixed "learning" badge is there before a real
    // snapshot arrives.
    setSnapshot(Snapshot {});
}

void Sidebar::setOpenSettings(std::function<void()> openSettings)
{
    openSettings_ = std::move(openSettings);
    // Tests the member, since the parameter has just been moved from.
    settings_->setEnabled(bool(openSettings_));
}

void Sidebar::setSnapshot(const Snapshot& snapshot)
{
    // A row ignores a badge equal to the one it has, so snapshots with unchanged counts cause no
    // repaint.
    for (SidebarRow* row : std::as_const(rows_))
        row->setBadge(badge(row->destination(), snapshot));
}

std::optional<QString> Sidebar::badge(Destination d, const Snapshot& snapshot)
{
    switch (d) {
    case Destination::diagnosis:
        // No badge appears before a sample was taken, nor a "0" when there are no findings; three
        // findings give "3".
        if (!snapshot.sampled || snapshot.findings.isEmpty())
            return std::nullopt;
        return QString::number(snapshot.findings.size());
    case Destination::sessions: {
        // Ended sessions do not count: five sessions of which two are alive give "2", and none
        // alive gives no badge.
        const auto alive = std::count_if(snapshot.sessions.cbegin(), snapshot.sessions.cend(),
            [](const AgentSession& session) { return session.alive; });
        if (alive == 0)
            return std::nullopt;
        return QString::number(alive);
    }
    case Destination::autopilot:
        return QStringLiteral("learning");
    case Destination::processes:
    case Destination::disk:
    case Destination::history:
        return std::nullopt;
    }
    // The switch has no default, so a compiler can warn when a new Destination is not handled;
    // this line is left for values outside the enumeration.
    return std::nullopt;
}

SidebarRow* Sidebar::row(Destination d) const
{
    for (SidebarRow* row : rows_) {
        if (row->destination() == d)
            return row;
    }
    return nullptr;
}

void Sidebar::select(Destination d)
{
    // nav_ is a QPointer and turns null when the Nav is destroyed, after which a click has no
    // effect.
    if (nav_)
        nav_->setDestination(d);
}
