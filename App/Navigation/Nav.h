// Navigation state: the pages, the one shown, the info sheet, and whether the main window is on screen.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

// The six pages of the main window, in sidebar, Go menu and shortcut order.
enum class Destination { diagnosis, sessions, processes, disk, history, autopilot };

namespace Destinations {
const QList<Destination>& allCases();
// The case name: "diagnosis" … "autopilot".
QString rawValue(Destination d);
// Exactly one of the six case names, case-sensitive; anything else is no page.
std::optional<Destination> fromRawValue(const QString& raw);
QString title(Destination d);
// The digit of the page's position, "1" to "6", bound with Ctrl.
QString key(Destination d);
// The symbol name of the page's sidebar image.
QString symbol(Destination d);
}

// What an explanatory sheet shows: a finding (by id), an agent session (by root pid), a page, or
// the autopilot.
class Info {
public:
    struct Finding { QString id; bool operator==(const Finding&) const = default; };
    struct Session { int32_t pid = 0; bool operator==(const Session&) const = default; };
    struct Page { Destination page = Destination::diagnosis; bool operator==(const Page&) const = default; };
    struct Autopilot { bool operator==(const Autopilot&) const = default; };

    static Info finding(const QString& id) { return Info(Finding{id}); }
    static Info session(int32_t pid) { return Info(Session{pid}); }
    static Info page(Destination d) { return Info(Page{d}); }
    static Info autopilot() { return Info(Autopilot{}); }

    // "f:" + finding id, "s:" + pid, "p:" + page raw value, or "autopilot".
    QString id() const;

    const std::variant<Finding, Session, Page, Autopilot>& value() const { return value_; }

    bool operator==(const Info&) const = default;

private:
    template <typename T>
    explicit Info(T value) : value_(std::move(value)) { }
    std::variant<Finding, Session, Page, Autopilot> value_;
};

size_t qHash(const Info& info, size_t seed = 0);

// The main window's navigation state: the page shown, the open sheet and whether the window is on
// screen. One object for the life of the program; main thread only.
class Nav : public QObject {
    Q_OBJECT
public:
    // The pause between closing one sheet and opening the next.
    static constexpr int swapDelayMs = 400;

    explicit Nav(QObject* parent = nullptr);

    Destination destination() const { return destination_; }
    // Announces only a real change: choosing the page already shown changes nothing.
    void setDestination(Destination d);

    const std::optional<Info>& info() const { return info_; }
    // Always announces, even the same sheet again.
    void setInfo(const std::optional<Info>& info);

    bool windowShown() const { return windowShown_; }
    void setWindowShown(bool shown);

    // Opens a sheet, or closes it (none); a different sheet over an open one closes that one at
    // once and opens the new one after swapDelayMs, unless a sheet was opened meanwhile.
    void show(const std::optional<Info>& request);

signals:
    void destinationChanged(Destination destination);
    void infoChanged();
    void windowShownChanged(bool shown);

private:
    Destination destination_ = Destination::diagnosis;
    std::optional<Info> info_;
    bool windowShown_ = true;
};
