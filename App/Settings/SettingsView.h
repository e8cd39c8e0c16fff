// The settings window: the General, Thresholds, Kept running and About tabs.
#pragma once

#include "App/Settings/AboutPane.h"
#include "App/Settings/GeneralPane.h"

#include <QPointer>
#include <QWidget>

class Monitor;
class QLabel;
class QTabWidget;

// A window of four tabs, 560 wide and as tall as the shown pane, under a line on a settings file
// Mirev leaves alone when there is one. Keeps no record of the tab.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 560;

    struct Services {
        GeneralPane::Services general;
        AboutPane::Services about;
    };

    explicit SettingsView(Monitor* monitor, Services services = {}, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    QLabel* problemLabel() const { return problem_; }

protected:
    bool event(QEvent* event) override;

private:
    void fitPane();

    QTabWidget* tabs_ = nullptr;
    QLabel* problem_ = nullptr;
};
