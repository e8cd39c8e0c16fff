// FirstRunView: the welcome window's three steps, from what Mirev is to the one button.
#pragma once

#include "Core/Log/Log.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Asker;
class FreeButton;
class MemoryBar;
class Monitor;
class QAbstractButton;
class QVBoxLayout;
struct Snapshot;

// The first run: what Mirev is, the user's own number, and the one button with the alert question
// (and the usage choice where usage sharing is available). Every step of the way is a "firstRun" line.
class FirstRunView : public QWidget {
    Q_OBJECT
public:
    enum class Step { what = 0, number = 1, button = 2 };
    static const QList<Step>& allCases();

    // Where the view reaches outside itself; an empty member takes the real one.
    struct Services {
        // By default Log::event.
        Log::Sink log;
        // Asks whether alerts may be shown and answers later, on the main thread, with whether they
        // are allowed; by default a notification server on the session bus reads as allowed.
        std::function<void(QObject* context, std::function<void(bool allowed)> done)> requestAlerts;
        // Whether usage sharing is available; by default Usage::available().
        std::function<bool()> usageAvailable;
        // Stores the usage choice; by default Usage::setOn with the current time.
        std::function<void(bool on)> setUsage;
    };

    // `share`: the stored usage choice; `done` ends the first run for good.
    FirstRunView(Monitor& monitor, Asker& asker, Step step, bool share, std::function<void()> done,
                 Services services = {}, QWidget* parent = nullptr);

    static constexpr int width = 440;
    static constexpr int height = 480;

    Step step() const { return step_; }
    void setStep(Step step);
    const std::optional<QString>& result() const { return result_; }
    bool asked() const { return asked_; }
    bool share() const { return share_; }

    // "Step 2 of 3".
    static QString dotsLabel(Step step);
    // The number step's sentence under the bar, for a sampled snapshot: it says what the tray's
    // dot says, so a red or yellow dot is never "nothing is slowing".
    static QString numberSentence(const Snapshot& snap);
    // The texts the current step shows, top to bottom, button titles included (for tests).
    QStringList texts() const;
    // The button with this title in the current step; none when it is not shown.
    QAbstractButton* button(const QString& title) const;

signals:
    // The window is closing, by its close button or by the end of the first run.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void snapshotChanged();
    void logNumber(const Snapshot& snap);
    void free();
    void allowAlerts();
    void log(const QString& step, const QJsonObject& fields = {});

    QWidget* topBar();
    QWidget* what();
    QWidget* number(const Snapshot& snap);
    QWidget* oneButton(const Snapshot& snap);

    Monitor& monitor_;
    QPointer<Asker> asker_;
    Services services_;
    std::function<void()> done_;
    Step step_;
    std::optional<QString> result_;
    bool asked_ = false;
    bool share_;
    bool shown_ = false;
    std::optional<bool> sampled_;   // the number step's last seen sampled state
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    QAbstractButton* primary_ = nullptr;
    FreeButton* free_ = nullptr;     // the button step's
    MemoryBar* bar_ = nullptr;       // the number step's
    QString numberShown_;            // what the number step shows, so that a like sample redraws nothing
};
