// The settings window: four tabs, each pane made once and kept while the window lives.
#include "App/Settings/SettingsView.h"

#include "App/Design/CloseKeys.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/ScreenFit.h"
#include "App/Design/Symbols.h"
#include "App/Settings/KeptPane.h"
#include "App/Settings/ThresholdsPane.h"
#include "Platform/Files/UserDefaults.h"

#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

SettingsView::SettingsView(Monitor* monitor, Services services, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("settings"));
    new CloseKeys(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A settings file Mirev leaves alone (unreadable, or a link it does not follow) is said here.
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("settings.problem"));
    problem_->setFont(RVFont::rvCallout());
    problem_->setWordWrap(true);
    problem_->setTextFormat(Qt::PlainText);
    problem_->setContentsMargins(16, 10, 16, 10);
    QPalette warning = problem_->palette();
    warning.setColor(QPalette::WindowText, RVColor::rvNever().resolve(palette()));
    problem_->setPalette(warning);
    const std::optional<QString> problem = UserDefaults::problem();
    problem_->setText(problem.value_or(QString()));
    problem_->setVisible(problem.has_value());
    layout->addWidget(problem_);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    // Each pane in a scroll view of its own, which shows no bar while the window has room for it.
    // The tab keeps its symbol's name, drawn by tintTabs.
    auto add = [this](QWidget* pane, const QString& symbol, const QString& title) {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(pane);
        tabs_->tabBar()->setTabData(tabs_->addTab(scroll, title), symbol);
    };
    add(new GeneralPane(services.general), QStringLiteral("gearshape"), QStringLiteral("General"));
    add(new ThresholdsPane(monitor), QStringLiteral("slider.horizontal.3"), QStringLiteral("Thresholds"));
    add(new KeptPane(monitor), QStringLiteral("pin"), QStringLiteral("Kept running"));
    add(new AboutPane(services.about), QStringLiteral("info.circle"), QStringLiteral("About"));
    tintTabs();
    layout->addWidget(tabs_);
    // A pane in a scroll view asks only itself for a new layout when its content changes.
    for (int i = 0; i < tabs_->count(); ++i)
        pane(i)->installEventFilter(this);
    setFixedWidth(windowWidth);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { QTimer::singleShot(0, this, &SettingsView::fitPane); });
    fitPane();
}

QWidget* SettingsView::pane(int index) const
{
    auto* scroll = qobject_cast<QScrollArea*>(tabs_->widget(index));
    return scroll ? scroll->widget() : nullptr;
}

void SettingsView::fitPane()
{
    // Only the shown pane counts towards the height.
    for (int i = 0; i < tabs_->count(); ++i)
        tabs_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                        i == tabs_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    auto* scroll = qobject_cast<QScrollArea*>(tabs_->currentWidget());
    QWidget* pane = scroll ? scroll->widget() : nullptr;
    if (!pane)
        return;
    // Wrapped notes are as tall as they are at the pane's width, not at their one-line size hint.
    const int width = windowWidth;
    const int paneHeight = pane->hasHeightForWidth() ? pane->heightForWidth(width) : pane->sizeHint().height();
    // Around the pane: the tab bar, and once laid out whatever else the tabs draw round their page.
    const int beforeLayout = tabs_->tabBar()->sizeHint().height()
        + (problem_->isVisibleTo(this) ? problem_->heightForWidth(width) : 0);
    const int around = tabs_->isVisible() && scroll->height() > 0 ? height() - scroll->viewport()->height() : beforeLayout;
    const int wanted = paneHeight + around;
    const QScreen* shownOn = screen();
    const QRect available = shownOn ? shownOn->availableGeometry() : QRect();
    const QMargins margins = ScreenFit::frame(this);
    const QPoint centre = isVisible() ? geometry().center() : (available.isValid() ? available.center() : QPoint());
    const QRect placed = ScreenFit::placed(QSize(windowWidth, wanted), margins, available, centre);
    const int height = placed.height();
    // A scroll bar only where the screen is too short: one left from a shorter moment would narrow
    // the pane, whose notes would then wrap taller than the window measured them.
    scroll->setVerticalScrollBarPolicy(height < wanted ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (height != this->height() || minimumHeight() != maximumHeight())
        setFixedHeight(height);
    // A window that grew stays on the screen, its frame included.
    if (isVisible() && available.isValid() && !available.contains(frameGeometry()))
        move(placed.topLeft() - QPoint(margins.left(), margins.top()));
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The frame's margins are known once the window is on screen.
    QTimer::singleShot(0, this, &SettingsView::fitPane);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && watched->isWidgetType())
        QMetaObject::invokeMethod(this, &SettingsView::fitPane, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

bool SettingsView::event(QEvent* event)
{
    // A pane whose content changed (an error line, a message, a removed row) asks its parents for a
    // new layout: the window follows its height.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && tabs_)
        fitPane();
    if (event->type() == QEvent::PaletteChange && tabs_)
        tintTabs();
    return handled;
}

void SettingsView::tintTabs()
{
    // In the tabs' text colour: an icon theme's symbolic icons are drawn dark, which a dark palette
    // would hide.
    const QColor ink = palette().color(QPalette::WindowText);
    for (int i = 0; i < tabs_->count(); ++i)
        tabs_->setTabIcon(i, QIcon(Symbols::pixmap(tabs_->tabBar()->tabData(i).toString(), 16, ink, devicePixelRatioF())));
}
