// FreeButton and FreeOrQuitButton: the amber primary action that frees memory, or asks an app to
// quit when quitting is the only thing that would give memory back.
#pragma once

#include "App/Design/AmberButton.h"
#include "Core/Monitor/Snapshot.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class FreeButton : public AmberButton {
    Q_OBJECT
public:
    // `action` runs on a click; the host keeps the button's fields current with setState().
    FreeButton(uint64_t bytes, std::optional<QString> running, bool large, std::function<void()> action,
               QWidget* parent = nullptr);

    void setState(uint64_t bytes, std::optional<QString> running);

    // The running text while a Free runs; else "Nothing to free" for 0 bytes, or "Free " and the amount.
    static QString title(uint64_t bytes, const std::optional<QString>& running);
    // Pressable only with something to free and nothing running.
    static bool pressable(uint64_t bytes, const std::optional<QString>& running);
    // The bytes a Free that is the main call to action (the panel's, the diagnosis page's, the first
    // run's) offers: none under 1 MB, as a "Free 0 MB" asking to end a program for nothing is no call
    // to action. The sessions page's Free, beside the leftovers it ends, offers whatever they hold.
    static uint64_t leading(uint64_t bytes);

private:
    std::function<void()> action_;
};

class FreeOrQuitButton : public QWidget {
    Q_OBJECT
public:
    // `free` runs Free; `quit` asks the offered finding's app to quit.
    FreeOrQuitButton(bool large, std::function<void()> free, std::function<void(const Finding&)> quit,
                     QWidget* parent = nullptr);

    // The sample spoken for, the progress text while the host frees memory, and the ids of the
    // findings the host has dealt with.
    void setState(const Snapshot& snap, const std::optional<QString>& running, const QStringList& done);

    // The finding to offer to quit: the headline's, unless dealt with or not a quit with an app name.
    static std::optional<Finding> offered(const std::optional<Finding>& headlineQuit, const QStringList& done);
    static QString quitTitle(const QString& app);
    static QString quitHelp(const QString& app);

    // The button shown: the quit button or the Free button.
    AmberButton* button() const { return offered_ ? quitButton_ : static_cast<AmberButton*>(freeButton_); }
    AmberButton* quitButton() const { return quitButton_; }
    FreeButton* freeButton() const { return freeButton_; }
    bool offersQuit() const { return offered_.has_value(); }

private:
    std::function<void(const Finding&)> quit_;
    AmberButton* quitButton_;
    FreeButton* freeButton_;
    std::optional<Finding> offered_;
};
