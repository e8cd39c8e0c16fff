// The application's main window: builds the sidebar and pages while on screen, logs what is shown.
#include "App/Shell/MainWindow.h"

#include "App/Design/CloseKeys.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Divider.h"
#include "App/Design/ScreenFit.h"
#include "App/Navigation/PageToolbar.h"
#include "Core/Log/Log.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// Creates the window's sidebar, toolbar and page when Nav says the window is shown, and deletes
// them when it says it is not, leaving an empty placeholder. Nav's signals drive this:
// windowShownChanged leads to build or tearDown, destinationChanged to showPage and infoChanged to
// followInfo, which opens a sheet as a dialog. split_ marks whether the content exists. The
// snapshot and the settings callback are kept in members, so content built later starts with them.
// The window's own show, hide and minimise events are only reported, through shownChanged.
QWidget* placeholderPage(Destination d)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page.") + Destinations::rawValue(d));
    page->setAccessibleName(Destinations::title(d));
    return page;
}

QWidget* placeholderSheet(const Info& info)
{
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("sheet.") + info.id());
    sheet->setMinimumSize(480, 320);
    auto* column = new QVBoxLayout(sheet);
    column->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Done"));
    // window() is asked at the click, when the sheet sits in its dialog; at this point the sheet
    // has no parent and would be its own window.
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, [sheet] { sheet->window()->close(); });
    column->addWidget(buttons);
    return sheet;
}

// Width and height are limited separately: 1200 by 800 in a room of 1000 by 900 becomes 1000 by
// 800. The minimum is limited too, or it would force the window past a small screen. Without a
// valid area both sizes stay as they are.
MainWindow::Fit MainWindow::fitted(const QRect& available)
{
    if (!available.isValid())
        return {defaultWindowSize, minimumWindowSize};
    const QSize room = available.size();
    return {defaultWindowSize.boundedTo(room), minimumWindowSize.boundedTo(room)};
}

MainWindow::MainWindow(Nav* nav, EventSink log, PageFactory pages, QWidget* parent)
    : QWidget(parent)
    , nav_(nav)
    , log_(std::move(log))
    , pages_(pages ? std::move(pages) : PageFactory(placeholderPage))
    , sheets_(placeholderSheet)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Mirev"));
    new CloseKeys(this);
    const QScreen* shownOn = screen();
    const QRect available = shownOn ? shownOn->availableGeometry() : QRect();
    const Fit fit = fitted(available);
    setMinimumSize(fit.minimum);
    resize(fit.size);
    // A window that had to shrink fills the free area in at least one direction, so it starts at
    // that area's corner.
    if (available.isValid() && fit.size != defaultWindowSize)
        move(available.topLeft());
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    placeholder_ = new QWidget(this);
    layout_->addWidget(placeholder_);

    if (nav_) {
        connect(nav_, &Nav::windowShownChanged, this, &MainWindow::follow);
        // Ignored while there is no content, since build reads the destination itself.
        connect(nav_, &Nav::destinationChanged, this, [this](Destination d) {
            if (!split_)
                return;
            // Needs this-> because the constructor's parameter log hides the method of that name.
            this->log(QStringLiteral("tab"), { { QStringLiteral("name"), Destinations::rawValue(d) } });
            showPage(d);
        });
        connect(nav_, &Nav::infoChanged, this, &MainWindow::followInfo);
        // The signal tells only of later changes, so the present state is applied by hand.
        follow(nav_->windowShown());
    }
}

// An empty factory brings the placeholder back. A sheet already open stays as it is; the new
// factory serves the next one.
void MainWindow::setSheets(SheetFactory sheets)
{
    sheets_ = sheets ? std::move(sheets) : SheetFactory(placeholderSheet);
}

void MainWindow::followInfo()
{
    // Closing comes first, so there is at most one sheet, and an Info that was cleared needs
    // nothing more.
    closeSheet();
    if (!split_ || !nav_ || !nav_->info())
        return;
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    // A sheet taller than the screen scrolls inside the dialog; one that fits shows no scroll bar.
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("sheetScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Not a stop of its own for Tab: the sheet's own controls and scroll views are.
    scroll->setFocusPolicy(Qt::NoFocus);
    QWidget* content = sheets_(*nav_->info());
    scroll->setWidget(content);
    column->addWidget(scroll);
    sheetContent_ = content;
    // Forgets the last sheet's size; otherwise fitSheet would skip a new dialog that wants the
    // same size.
    sheetWanted_ = QSize();
    content->installEventFilter(this);
    // Dismissed by the user (not closed for a new Info or the window going): no sheet any more.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // closeSheet clears sheet_ before it closes the dialog, so this test fails for a sheet
        // closed by the code. Without it, replacing one Info by another would clear the new one.
        if (sheet_ != dialog)
            return;
        sheet_ = nullptr;
        if (nav_)
            nav_->setInfo(std::nullopt);
    });
    sheet_ = dialog;
    // Needs sheet_ and sheetContent_ set, and comes before open so that the dialog appears at its
    // final size and place.
    fitSheet();
    dialog->open();
    focusClose();
}

void MainWindow::focusClose()
{
    // A sheet opens with the focus on its Close button, as Return and Escape would close it: not
    // on its scroll view, whose focus frame would stand round the text from the start.
    if (!sheet_ || !sheetContent_)
        return;
    // Focus already on a real control is left alone, so a later call does not pull the user away
    // from it.
    QWidget* focused = sheet_->focusWidget();
    if (focused && focused != sheet_ && !qobject_cast<QAbstractScrollArea*>(focused))
        return;
    // Found by its exact text, so a sheet whose button is named otherwise, such as the
    // placeholder's "Done", keeps its focus. isVisibleTo also works before the dialog is on
    // screen.
    for (QPushButton* button : sheetContent_->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Close") && button->isVisibleTo(sheet_)) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The content asks for a new size (another kind of sheet, a record that loaded): the dialog
    // follows once the content's layout has answered.
    if (watched == sheetContent_ && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &MainWindow::fitSheet, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void MainWindow::fitSheet()
{
    QDialog* dialog = sheet_;
    QWidget* content = sheetContent_;
    if (!dialog || !content)
        return;
    QSize wanted = content->sizeHint().expandedTo(content->minimumSize());
    // Resizing the dialog can bring another layout request; stopping at an unchanged size keeps
    // the two from chasing each other.
    if (wanted == sheetWanted_)
        return;
    sheetWanted_ = wanted;
    const QScreen* shownOn = dialog->isVisible() ? dialog->screen() : screen();
    const QRect available = shownOn ? shownOn->availableGeometry() : QRect();
    const QMargins margins = ScreenFit::frame(dialog, this);
    // Too tall means a vertical scroll bar, which would take its width from the content, so the
    // dialog is widened by it. With 800 free and a frame of 30 above and 0 below, this starts over
    // 770. The scroll area is two parents up, as the content's parent is the viewport.
    if (available.isValid() && wanted.height() > available.height() - margins.top() - margins.bottom())
        if (auto* scroll = qobject_cast<QScrollArea*>(content->parentWidget() ? content->parentWidget()->parentWidget() : nullptr))
            wanted.rwidth() += scroll->verticalScrollBar()->sizeHint().width();
    // A visible dialog grows or shrinks about its own centre; a new one is centred on the main
    // window.
    const QPoint centre = dialog->isVisible() ? dialog->geometry().center() : geometry().center();
    const QRect placed = ScreenFit::placed(wanted, margins, available, centre);
    dialog->setFixedSize(placed.size());
    // move places the outer frame while the size is that of the inside, so the margins come off:
    // 100, 100 with margins of 8 and 30 gives 92, 70.
    dialog->move(placed.topLeft() - QPoint(margins.left(), margins.top()));
    // Content that came later (a record that loaded) brings its own Close.
    focusClose();
}

void MainWindow::closeSheet()
{
    if (QDialog* open = sheet_) {
        sheet_ = nullptr;
        open->close();
    }
}

void MainWindow::setSnapshot(const Snapshot& snapshot)
{
    // Stored even without a sidebar, because build hands it to the next one.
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
        // This event also comes for maximising, so shownChanged can repeat the same value and
        // receivers must bear that.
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

void MainWindow::setOpenSettings(std::function<void()> openSettings)
{
    openSettings_ = std::move(openSettings);
    // The window may already show its sidebar: the link follows.
    if (sidebar_)
        sidebar_->setOpenSettings(openSettings_);
}

void MainWindow::build()
{
    // Makes a repeated call harmless: existing content is kept.
    if (split_ || !nav_)
        return;
    placeholder_->hide();
    split_ = new QWidget(this);
    split_->setObjectName(QStringLiteral("split"));
    auto* row = new QHBoxLayout(split_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new Sidebar(nav_, openSettings_, split_);
    sidebar_->setSnapshot(snapshot_);
    row->addWidget(sidebar_);
    auto* rule = new Divider(split_);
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
    auto* bar = new QWidget(detail);
    bar->setObjectName(QStringLiteral("toolbar"));
    toolbar_ = new QHBoxLayout(bar);
    toolbar_->setContentsMargins(20, 14, 20, 10);
    toolbar_->setSpacing(12);
    title_ = new QLabel(bar);
    title_->setObjectName(QStringLiteral("navigationTitle"));
    title_->setFont(RVFont::rvHeadline());
    toolbar_->addWidget(title_);
    toolbar_->addStretch(1);
    detail_->addWidget(bar);
    row->addWidget(detail, 1);

    layout_->addWidget(split_);
    applyTint();
    showPage(nav_->destination());
    log(QStringLiteral("window"), { { QStringLiteral("open"), true } });
    // An Info set while there was no content was passed over by followInfo, so its sheet opens
    // now.
    if (nav_->info())
        followInfo();
}

void MainWindow::tearDown()
{
    // The dialog is a child of the window and not of split_, so deleting split_ would leave it
    // open. Nav's Info is not cleared here, so build can open the sheet again.
    closeSheet();
    if (!split_)
        return;
    // Takes the sidebar, toolbar, title and page with it as children. The pointers must be
    // cleared, since other methods test them to learn whether the content exists.
    delete split_;
    split_ = nullptr;
    sidebar_ = nullptr;
    title_ = nullptr;
    toolbar_ = nullptr;
    detail_ = nullptr;
    page_ = nullptr;
    placeholder_->show();
}

void MainWindow::showPage(Destination d)
{
    if (!detail_)
        return;
    // The old page and its toolbar item go before the factory runs, so two pages never stand in
    // the layout together.
    delete toolbarItem_;
    delete page_;
    page_ = pages_(d);
    // The assignment is meant: the item is stored, and a page without one leaves null and adds
    // nothing to the toolbar.
    if ((toolbarItem_ = PageToolbar::item(page_))) {
        toolbar_->addWidget(toolbarItem_, 0, Qt::AlignVCenter);
        toolbarItem_->show();
    }
    page_->setParent(detail_->parentWidget());
    page_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    detail_->addWidget(page_, 1);
    title_->setText(Destinations::title(d));
    setWindowTitle(Destinations::title(d) + QStringLiteral(" — Mirev"));
}

void MainWindow::applyTint()
{
    if (!split_)
        return;
    QPalette tinted = split_->palette();
    // The tint comes from the window's own palette, not from split_'s, which may already carry an
    // earlier tint.
    const QPalette base = palette();
    const QColor tint = RVColor::rvTint(base);
    if (tinted.color(QPalette::Highlight) == tint && tinted.color(QPalette::Link) == tint)
        return;
    tinted.setColor(QPalette::Highlight, tint);
    tinted.setColor(QPalette::Link, tint);
    tinted.setColor(QPalette::HighlightedText,
        Appearances::of(base) == Appearance::dark ? RVColor::rvOnSignal().resolve(Appearance::dark) : QColor(Qt::white));
    // Set on split_ alone, so the window's palette stays untinted as the base for the next call.
    split_->setPalette(tinted);
}

void MainWindow::log(const QString& kind, const QJsonObject& fields)
{
    Log::to(log_, kind, fields);
}
