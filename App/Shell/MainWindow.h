// The application's main window: the sidebar beside the page of the current destination.
#pragma once

#include "App/Navigation/Nav.h"
#include "App/Shell/Sidebar.h"
#include "Core/Log/Log.h"
#include "Core/Monitor/Snapshot.h"

#include <QDialog>
#include <QJsonObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The application's main window: the sidebar and the page of nav.destination under its toolbar
// (the page's title and the item the page names through PageToolbar), or while the window
// is not on screen an empty placeholder (none of the pages and not the sidebar exist then). Logs
// "window" each time the pages come on screen and "tab" for each page change while they are.
// While nav.info holds a value and the pages are shown, a window-modal sheet shows it; dismissing
// the sheet sets nav.info to none, and the sheet closes when the pages go.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    using EventSink = Log::Sink;
    // Builds the page of a destination; the default shows an empty page.
    using PageFactory = std::function<QWidget*(Destination d)>;
    // Builds the content of the explanatory sheet for an Info; the default is a placeholder.
    using SheetFactory = std::function<QWidget*(const Info& info)>;

    static constexpr QSize defaultWindowSize { 960, 640 };
    static constexpr QSize minimumWindowSize { 820, 520 };

    // The window's first size and its least on a screen whose free area is `available` (empty when
    // unknown): the design's sizes, each cut to the screen, so that a small screen or a large scale
    // factor never opens a window whose edges lie off the screen.
    struct Fit {
        QSize size;
        QSize minimum;
        bool operator==(const Fit&) const = default;
    };
    static Fit fitted(const QRect& available);

    explicit MainWindow(Nav* nav, EventSink log = {}, PageFactory pages = {}, QWidget* parent = nullptr);

    // Feeds the sidebar's badges; kept for when the sidebar is built again.
    void setSnapshot(const Snapshot& snapshot);
    void setOpenSettings(std::function<void()> openSettings);
    void setSheets(SheetFactory sheets);

    Sidebar* sidebar() const;
    QWidget* page() const { return page_; }
    QString navigationTitle() const;
    bool showsPages() const { return split_ != nullptr; }
    // The open sheet, if any.
    QDialog* sheet() const { return sheet_; }

signals:
    // The window came on screen (true) or left it: hidden, minimised or closed (false).
    void shownChanged(bool shown);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(bool shown);
    void build();
    void tearDown();
    void showPage(Destination d);
    // Opens, replaces or closes the sheet after nav.info.
    void followInfo();
    void closeSheet();
    // Sizes and places the open sheet for its content and the screen.
    void fitSheet();
    void focusClose();
    void applyTint();
    void log(const QString& kind, const QJsonObject& fields);

    QPointer<Nav> nav_;
    EventSink log_;
    PageFactory pages_;
    SheetFactory sheets_;
    QPointer<QDialog> sheet_;
    QPointer<QWidget> sheetContent_;
    QSize sheetWanted_;
    std::function<void()> openSettings_;
    Snapshot snapshot_;
    QVBoxLayout* layout_;
    QWidget* placeholder_;
    QWidget* split_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    QLabel* title_ = nullptr;
    QHBoxLayout* toolbar_ = nullptr;
    // The page's toolbar item, moved beside the title; deleted with its page.
    QPointer<QWidget> toolbarItem_;
    QVBoxLayout* detail_ = nullptr;
    QWidget* page_ = nullptr;
};

// The empty page shown until a page has content of its own.
QWidget* placeholderPage(Destination d);
// The explanatory sheet's stand-in until the sheets have content: named "sheet." and the Info's id,
// with a Done button that dismisses it.
QWidget* placeholderSheet(const Info& info);
