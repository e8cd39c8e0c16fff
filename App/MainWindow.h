#pragma once

#include "App/Nav.h"
#include "Core/Log.h"
#include "Core/Snapshot.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// One page row of the sidebar: symbol, title and badge; amber when selected.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int rowHeight = 28;

    explicit SidebarRow(Destination d, QWidget* parent = nullptr);

    Destination destination() const { return d_; }
    const std::optional<QString>& badge() const { return badge_; }
    void setBadge(const std::optional<QString>& badge);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHovered() const { return hover_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateAccessibleName();

    Destination d_;
    std::optional<QString> badge_;
    bool selected_ = false;
    bool hover_ = false;
};

// The pages with their live badges, and below them the way to the settings and the version.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 216;

    // `openSettings` opens the settings window; the link is disabled without it.
    Sidebar(Nav* nav, std::function<void()> openSettings = {}, QWidget* parent = nullptr);

    // The badges follow each snapshot.
    void setSnapshot(const Snapshot& snapshot);

    // A page's badge for a snapshot: the number of findings, the live sessions, "learning".
    static std::optional<QString> badge(Destination d, const Snapshot& snapshot);

    SidebarRow* row(Destination d) const;
    QAbstractButton* settingsLink() const { return settings_; }

private:
    void select(Destination d);

    QPointer<Nav> nav_;
    QList<SidebarRow*> rows_;
    QAbstractButton* settings_ = nullptr;
};

// The application's main window: the sidebar and the page of nav.destination, or while the window
// is not on screen an empty placeholder (none of the pages and not the sidebar exist then). Logs
// "window" each time the pages come on screen and "tab" for each page change while they are.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    using EventSink = Log::Sink;
    // Builds the page of a destination; the default shows an empty page.
    using PageFactory = std::function<QWidget*(Destination d)>;

    static constexpr QSize defaultWindowSize { 960, 640 };
    static constexpr QSize minimumWindowSize { 820, 520 };

    explicit MainWindow(Nav* nav, EventSink log = {}, PageFactory pages = {}, QWidget* parent = nullptr);

    // Feeds the sidebar's badges; kept for when the sidebar is built again.
    void setSnapshot(const Snapshot& snapshot);
    void setOpenSettings(std::function<void()> openSettings) { openSettings_ = std::move(openSettings); }

    Sidebar* sidebar() const;
    QWidget* page() const { return page_; }
    QString navigationTitle() const;
    bool showsPages() const { return split_ != nullptr; }

signals:
    // The window came on screen (true) or left it: hidden, minimised or closed (false).
    void shownChanged(bool shown);

protected:
    bool event(QEvent* event) override;

private:
    void follow(bool shown);
    void build();
    void tearDown();
    void showPage(Destination d);
    void applyTint();
    void log(const QString& kind, const QJsonObject& fields);

    QPointer<Nav> nav_;
    EventSink log_;
    PageFactory pages_;
    std::function<void()> openSettings_;
    Snapshot snapshot_;
    QVBoxLayout* layout_;
    QWidget* placeholder_;
    QWidget* split_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    QLabel* title_ = nullptr;
    QVBoxLayout* detail_ = nullptr;
    QWidget* page_ = nullptr;
};

// The empty page shown until a page has content of its own.
QWidget* placeholderPage(Destination d);
