/*
 * Builds the main window from a sidebar, a thin rule and a detail column, and removes them again
 * while the window is not shown. Nav holds the state: a click on a row only sets Nav's
 * destination, and Nav's signal then moves the highlight in the sidebar and swaps the page in the
 * window. Nav's shown flag drives build and tearDown, so the pointers to the parts are null
 * between the two and are tested before use. The window keeps the last snapshot and hands it to
 * the sidebar, which works out its badges from it.
 */
#include "App/MainWindow.h"

#include "App/Components.h"
#include "App/DesignSystem.h"
#include "App/Symbols.h"
#include "Core/Log.h"
#include "Platform/PlatformWords.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A sidebar row is one accessible element: its title and badge, selected or not.
class SidebarRowAccessible : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(SidebarRow* row)
        : QAccessibleWidget(row, QAccessible::PageTab)
    {
    }

    // Adds to the base state what a tab needs. selected is read from the row at each query, so it
    // cannot fall behind what setSelected stored.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* row = static_cast<const SidebarRow*>(widget());
        state.selectable = true;
        state.selected = row->isSelected();
        return state;
    }

    QStringList actionNames() const override { return { pressAction() }; }

    // Pressing through assistive technology goes through click(), so it emits the same clicked
    // signal as the mouse and takes the same way to Nav. Other action names are ignored, in line
    // with actionNames.
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<SidebarRow*>(widget())->click();
    }
};

// Qt offers this factory class names of objects that need an interface, so it must return null for
// everything but a SidebarRow. The name test is what makes the static_cast valid here and in the
// accessible class above.
QAccessibleInterface* sidebarRowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("SidebarRow") && object && object->isWidgetType())
        return new SidebarRowAccessible(static_cast<SidebarRow*>(object));
    return nullptr;
}

// A one-pixel rule in the separator colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), RVColor::rvSeparator(palette()));
    }
};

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
        setFocusPolicy(Qt::TabFocus);
    }

    static QString shortcut() { return PlatformWords::shortcutPrefix() + QLatin1Char(','); }

    // Adds up what paintEvent draws: the 16 pixel gear, a gap of 6, the title, a gap of at least
    // 12 and the shortcut. With a title 50 wide and a shortcut 20 wide the hint is 104. Change
    // both methods together.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(16 + 6 + metrics.horizontalAdvance(text()) + 12 + metrics.horizontalAdvance(shortcut()),
            qMax(18, metrics.height()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // A disabled link, which is what Sidebar makes without a settings callback, draws its gear
        // and title in the secondary colour, the one the shortcut has anyway.
        const QColor ink = isEnabled() ? RVColor::primary(palette()) : RVColor::secondary(palette());
        const int symbol = 16;
        const QRect icon(0, (height() - symbol) / 2, symbol, symbol);
        painter.drawPixmap(icon, Symbols::pixmap(QStringLiteral("gearshape"), symbol, ink, devicePixelRatioF()));
        painter.setPen(ink);
        painter.drawText(rect().adjusted(symbol + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        painter.setPen(RVColor::secondary(palette()));
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, shortcut());
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// SidebarRow

SidebarRow::SidebarRow(Destination d, QWidget* parent)
    : QAbstractButton(parent)
    , d_(d)
{
    // A static local is initialised once, so the factory is installed with the first row and not
    // again for each later one. The comma expression only gives the variable a value to hold.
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
    if (badge_ == badge)
        return;
    badge_ = badge;
    updateAccessibleName();
    update();
}

// Stores the state, switches the font weight and tells assistive technology. An unchanged value
// returns early, so when Nav moves on only the rows that really change send an event and repaint.
void SidebarRow::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    QFont font = RVFont::rvBody();
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    setFont(font);
    QAccessible::State changed;
    // In a state change event the flag marks which state changed, not its new value. It is
    // therefore true on deselection too, and the new value is read from
    // SidebarRowAccessible::state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

QSize SidebarRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Left margin 8, symbol column 20, gap 8, title, right margin 8, the same steps paintEvent
    // takes. A title 60 wide gives 104, and a badge 14 wide adds its gap of 8 to make 126.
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

    // Selection wins over hover. With neither, the ground stays fully transparent and the alpha
    // test below skips the drawing.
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
    painter.drawPixmap(QRect(x + (symbolWidth - symbol) / 2, (rowHeight - symbol) / 2, symbol, symbol),
        Symbols::pixmap(Destinations::symbol(d_), symbol, quiet, devicePixelRatioF()));
    x += symbolWidth + 8;

    // The badge is laid out from the right edge first, and the title gets what is left. In a row
    // 200 wide with a badge 20 wide, right goes from 192 to 164; the title starts at 36 and so has
    // 128 before it is elided.
    int right = width() - 8;
    if (badge_) {
        painter.setFont(RVFont::rvCaption());
        painter.setPen(quiet);
        const int badgeWidth = painter.fontMetrics().horizontalAdvance(*badge_);
        painter.drawText(QRect(right - badgeWidth, 0, badgeWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter, *badge_);
        right -= badgeWidth + 8;
    }
    // The badge may have left the caption font on the painter. The row's own font has to be back
    // before fontMetrics() is asked, or the title would be elided by the wrong widths.
    painter.setFont(font());
    painter.setPen(rowColor);
    const QRect titleArea(x, 0, qMax(0, right - x), rowHeight);
    painter.drawText(titleArea, Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(text(), Qt::ElideRight, titleArea.width()));

    if (hasFocus()) {
        QPen focus(RVColor::rvTint(pal), 1.5);
        painter.setPen(focus);
        // The ground's brush may still be set and would fill the focus outline over the row. The
        // rectangle is inset by 1 so that the 1.5 wide pen, which reaches 0.75 outwards, stays
        // inside the widget.
        painter.setBrush(Qt::NoBrush);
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

// Must run after each change of the title or badge, as the name is a stored copy. A row titled
// "Disk" with the badge "3" is read as "Disk, 3".
void SidebarRow::updateAccessibleName()
{
    setAccessibleName(badge_ ? text() + QStringLiteral(", ") + *badge_ : text());
}

// ---------------------------------------------------------------------------------------------
// Sidebar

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
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(8, 4, 8, 0);
    rows->setSpacing(2);
    for (Destination d : Destinations::allCases()) {
        auto* row = new SidebarRow(d, list);
        row->setObjectName(QStringLiteral("row.") + Destinations::rawValue(d));
        // The click does not select the row itself. It goes to Nav, and the highlight moves when
        // destinationChanged comes back, so a change made elsewhere in the app looks the same.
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
    settings_ = new SettingsLink(this);
    settings_->setObjectName(QStringLiteral("settings"));
    settings_->setEnabled(bool(openSettings));
    if (openSettings)
        connect(settings_, &QAbstractButton::clicked, this, [openSettings] { openSettings(); });
    bottom->addWidget(settings_);
    bottom->addWidget(new Divider(this));
    auto* badge = new BetaBadge(this);
    bottom->addWidget(badge, 0, Qt::AlignLeft);
    outer->addLayout(bottom);

    // Nav's signal reports only later changes, so the first highlight is set by hand. Without a
    // Nav the diagnosis row is marked.
    const Destination current = nav_ ? nav_->destination() : Destination::diagnosis;
    for (SidebarRow* row : std::as_const(rows_))
        row->setSelected(row->destination() == current);
    if (nav_) {
        connect(nav_, &Nav::destinationChanged, this, [this](Destination d) {
            for (SidebarRow* row : std::as_const(rows_))
                row->setSelected(row->destination() == d);
        });
    }
    // An empty snapshot gives the badges a defined start: the findings and sessions rows have
    // none, while the autopilot row already shows its fixed word.
    setSnapshot(Snapshot {});
}

void Sidebar::setSnapshot(const Snapshot& snapshot)
{
    for (SidebarRow* row : std::as_const(rows_))
        row->setBadge(badge(row->destination(), snapshot));
}

// Turns a snapshot into one row's badge. No value means no badge, so a count of zero is never
// shown as "0". Findings count only once the snapshot is sampled, and sessions only while alive:
// three sessions of which one has ended give "2".
std::optional<QString> Sidebar::badge(Destination d, const Snapshot& snapshot)
{
    switch (d) {
    case Destination::diagnosis:
        if (!snapshot.sampled || snapshot.findings.isEmpty())
            return std::nullopt;
        return QString::number(snapshot.findings.size());
    case Destination::sessions: {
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
    if (nav_)
        nav_->setDestination(d);
}

// ---------------------------------------------------------------------------------------------
// MainWindow

QWidget* placeholderPage(Destination d)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page.") + Destinations::rawValue(d));
    page->setAccessibleName(Destinations::title(d));
    return page;
}

// Without a page factory each destination gets an empty named widget. The contents are not built
// here unless Nav already reports the window as shown, which the last call checks because the
// signal tells only of later changes.
MainWindow::MainWindow(Nav* nav, EventSink log, PageFactory pages, QWidget* parent)
    : QWidget(parent)
    , nav_(nav)
    , log_(std::move(log))
    , pages_(pages ? std::move(pages) : PageFactory(placeholderPage))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Mirev"));
    setMinimumSize(minimumWindowSize);
    resize(defaultWindowSize);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    placeholder_ = new QWidget(this);
    layout_->addWidget(placeholder_);

    if (nav_) {
        connect(nav_, &Nav::windowShownChanged, this, &MainWindow::follow);
        connect(nav_, &Nav::destinationChanged, this, [this](Destination d) {
            // While the contents are torn down a change of destination is neither logged nor
            // shown. build() reads the current destination itself, so the change is not lost.
            if (!split_)
                return;
            // this-> is needed because the constructor's parameter log hides the method of the
            // same name.
            this->log(QStringLiteral("tab"), { { QStringLiteral("name"), Destinations::rawValue(d) } });
            showPage(d);
        });
        follow(nav_->windowShown());
    }
}

// The copy is kept even without a sidebar, so that the next build() can start with the latest
// badges instead of waiting for a sample.
void MainWindow::setSnapshot(const Snapshot& snapshot)
{
    snapshot_ = snapshot;
    if (sidebar_)
        sidebar_->setSnapshot(snapshot);
}

Sidebar* MainWindow::sidebar() const
{
    return sidebar_;
}

QString MainWindow::navigationTitle() const
{
    return title_ ? title_->text() : QString();
}

// Reports whether the window can be seen. A minimised window counts as not shown, though Qt still
// calls it visible. Maximising also changes the window state and emits true again, so receivers
// must cope with repeats. The contents do not react to this signal here; they wait for Nav.
bool MainWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (!isMinimized())
            emit shownChanged(true);
        break;
    case QEvent::Hide:
        emit shownChanged(false);
        break;
    case QEvent::WindowStateChange:
        if (isVisible())
            emit shownChanged(!isMinimized());
        break;
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
        applyTint();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void MainWindow::follow(bool shown)
{
    if (shown)
        build();
    else
        tearDown();
}

// Does nothing when the contents already exist, so a repeated shown signal is harmless. The order
// matters: showPage needs detail_ and title_, and applyTint needs split_.
void MainWindow::build()
{
    if (split_ || !nav_)
        return;
    placeholder_->hide();
    split_ = new QWidget(this);
    split_->setObjectName(QStringLiteral("split"));
    auto* row = new QHBoxLayout(split_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The sidebar receives openSettings_ as it is at this moment. If it is empty, the settings
    // link stays disabled until the contents are built again.
    sidebar_ = new Sidebar(nav_, openSettings_, split_);
    sidebar_->setSnapshot(snapshot_);
    row->addWidget(sidebar_);
    auto* rule = new Divider(split_);
    // Divider fixes its height to 1 for horizontal use. Both the minimum and the maximum have to
    // be replaced to turn it into a vertical line one pixel wide and as tall as the row.
    rule->setMinimumSize(1, 0);
    rule->setMaximumSize(1, QWIDGETSIZE_MAX);
    rule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(rule);

    auto* detail = new QWidget(split_);
    detail->setObjectName(QStringLiteral("detail"));
    rvGround(detail);
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins(0, 0, 0, 0);
    detail_->setSpacing(0);
    title_ = new QLabel(detail);
    title_->setObjectName(QStringLiteral("navigationTitle"));
    title_->setFont(RVFont::rvHeadline());
    title_->setContentsMargins(20, 14, 20, 10);
    detail_->addWidget(title_);
    row->addWidget(detail, 1);

    layout_->addWidget(split_);
    applyTint();
    showPage(nav_->destination());
    log(QStringLiteral("window"), { { QStringLiteral("open"), true } });
}

void MainWindow::tearDown()
{
    if (!split_)
        return;
    // Deleting split_ destroys its child widgets too, the sidebar, title and page among them, and
    // so ends the sidebar's connection to Nav. The pointers are cleared at once because other
    // methods take a null pointer to mean that there are no contents.
    delete split_;
    split_ = nullptr;
    sidebar_ = nullptr;
    title_ = nullptr;
    detail_ = nullptr;
    page_ = nullptr;
    placeholder_->show();
}

void MainWindow::showPage(Destination d)
{
    if (!detail_)
        return;
    // The old page is destroyed before the new one is made, so two pages never exist side by side
    // and no page keeps its state across a switch. The first call after build() deletes null,
    // which does nothing.
    delete page_;
    // The factory has to return a widget, as the next lines use it directly. The window takes
    // ownership by making it a child of the detail widget, whatever parent it had.
    page_ = pages_(d);
    page_->setParent(detail_->parentWidget());
    page_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    detail_->addWidget(page_, 1);
    title_->setText(Destinations::title(d));
    setWindowTitle(Destinations::title(d) + QStringLiteral(" — Mirev"));
}

// Sets the app's tint on the contents only. The base palette is read from the window and the
// result is put on split_, so the window's own palette stays untouched and can serve as the base
// next time.
void MainWindow::applyTint()
{
    if (!split_)
        return;
    QPalette tinted = split_->palette();
    const QPalette base = palette();
    const QColor tint = RVColor::rvTint(base);
    // Setting a palette passes it on to the child widgets and causes repaints, so it is skipped
    // when both tinted roles already have the colour.
    if (tinted.color(QPalette::Highlight) == tint && tinted.color(QPalette::Link) == tint)
        return;
    tinted.setColor(QPalette::Highlight, tint);
    tinted.setColor(QPalette::Link, tint);
    tinted.setColor(QPalette::HighlightedText,
        Appearances::of(base) == Appearance::dark ? RVColor::rvOnSignal().resolve(Appearance::dark) : QColor(Qt::white));
    split_->setPalette(tinted);
}

void MainWindow::log(const QString& kind, const QJsonObject& fields)
{
    Log::to(log_, kind, fields);
}
