// The settings window: four tabs, each pane made once and kept while the window lives.
#include "App/Settings/SettingsView.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Symbols.h"
#include "App/Settings/KeptPane.h"
#include "App/Settings/ThresholdsPane.h"
#include "Platform/UserDefaults.h"

#include <QEvent>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

SettingsView::SettingsView(Monitor* monitor, Services services, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("settings"));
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
    tabs_->addTab(new GeneralPane(services.general), Symbols::icon(QStringLiteral("gearshape")),
                  QStringLiteral("General"));
    tabs_->addTab(new ThresholdsPane(monitor), Symbols::icon(QStringLiteral("slider.horizontal.3")),
                  QStringLiteral("Thresholds"));
    tabs_->addTab(new KeptPane(monitor), Symbols::icon(QStringLiteral("pin")), QStringLiteral("Kept running"));
    tabs_->addTab(new AboutPane(services.about), Symbols::icon(QStringLiteral("info.circle")), QStringLiteral("About"));
    layout->addWidget(tabs_);
    setFixedWidth(windowWidth);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { QTimer::singleShot(0, this, &SettingsView::fitPane); });
    fitPane();
}

void SettingsView::fitPane()
{
    // Only the shown pane counts towards the height.
    for (int i = 0; i < tabs_->count(); ++i)
        tabs_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                        i == tabs_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    QWidget* pane = tabs_->currentWidget();
    // Wrapped notes are as tall as they are at the pane's width, not at their one-line size hint.
    const int width = windowWidth;
    const int paneHeight = pane->hasHeightForWidth() ? pane->heightForWidth(width) : pane->sizeHint().height();
    const int height = paneHeight + tabs_->tabBar()->sizeHint().height()
        + (problem_->isVisibleTo(this) ? problem_->heightForWidth(width) : 0);
    if (height != this->height() || minimumHeight() != maximumHeight())
        setFixedHeight(height);
}

bool SettingsView::event(QEvent* event)
{
    // A pane whose content changed (an error line, a message, a removed row) asks its parents for a
    // new layout: the window follows its height.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && tabs_)
        fitPane();
    return handled;
}
