// MenuBarPanel: the panel under the tray icon — header, the sample's state, findings, autopilot rows and footer.
#pragma once

#include "App/Design/FreeButton.h"
#include "App/Panel/PanelFigures.h"
#include "Core/Diagnosis/Finding.h"
#include "Core/Monitor/Snapshot.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Asker;

class HistoryModel;
class Monitor;

class MemoryBar;
namespace Words {
struct Calm;
}
class QAction;
class QMenu;
class QPushButton;
class QTimer;
class QVBoxLayout;
class Readout;

namespace Actions {
struct FreeResult;
}

// The content of the popover under the tray icon. Made anew for every opening and deleted when it
// closes, so what it keeps (the last Free's line, the fixed findings, the feedback line, the week
// line, the open legend) lasts one opening. Redraws from every published change of the monitor.
class MenuBarPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 400;
    static constexpr int margin = 16;

    // What the panel's actions answered: the result line of its last Free and the findings whose
    // remedy ran here. Shared with the host, since a confirmation closes the popover (and the panel
    // with it) before the action answers; the panel the host opens next shows what came back.
    struct Outcomes {
        std::optional<QString> result;
        bool resultFixed = true;
        QList<PanelFigures::Resolved> done;

        // Takes a Free's line, when it has one; a Free that ended nothing is not shown as done.
        void freed(const Actions::FreeResult& outcome);
    };

    // What the panel reaches outside itself.
    struct Services {
        Monitor* monitor = nullptr;
        // Every question before something ends goes through it (it closes the popover first).
        Asker* asker = nullptr;
        // The one history load of the program, for the week line; none: no week line.
        HistoryModel* history = nullptr;
        // Closes the popover and brings the main window forward on its page.
        std::function<void()> openMain;
        // Quits the application.
        std::function<void()> quit;
        // Builds the feedback archive and answers with a line (Feedback::build by default).
        std::function<void(QObject* context, std::function<void(const QString&)> done)> feedback;
        // Where this panel's outcomes live; none: the panel's own, gone with it.
        std::shared_ptr<Outcomes> outcomes;
        // An action answered after its panel had closed: the host shows `outcomes` again.
        std::function<void(std::shared_ptr<Outcomes> outcomes)> answeredClosed;
    };

    explicit MenuBarPanel(Services services, QWidget* parent = nullptr);
    ~MenuBarPanel() override;

    // The panel's own state, as the findings section and the footer show it.
    const std::optional<QString>& result() const { return out_->result; }
    const std::optional<QString>& running() const { return running_; }
    const std::optional<QString>& feedback() const { return feedback_; }
    const QList<PanelFigures::Resolved>& done() const { return out_->done; }
    const std::optional<QString>& week() const { return week_; }
    PanelFigures::Section section() const { return section_; }

    // The user's actions, as the buttons start them.
    void free();
    void run(const Finding& finding);
    void open();
    void sendFeedback();
    // The "…" menu as it would pop up now; the caller owns it.
    QMenu* buildMoreMenu();
    // Shows or hides the legend popover.
    void toggleLegend();
    QWidget* legendPopover() const { return legend_; }
    // The legend popover's content for the current sample; the caller owns it.
    QWidget* legendSheet();

    // The autopilot's rows for these suggestions and live actions; their buttons answer the monitor.
    QWidget* suggestionRows(const QList<Decision>& suggestions);
    QList<QWidget*> liveRows(const QList<LiveAction>& live, const QDateTime& now);

    // The button Return presses: the Free or quit button.
    FreeOrQuitButton* heroButton() const { return hero_; }

    // The content changed its height: the host fits the popover to it.
    QSize sizeHint() const override;

signals:
    void contentChanged();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // A part of the panel's column, kept while its key (what it shows and acts on) stays the same.
    struct Part {
        QString key;
        std::function<QWidget*()> build;
    };
    struct Kept {
        QString key;
        QPointer<QWidget> widget;
    };

    void rebuild();
    // Lays out these parts, keeping those shown already; false when every part was kept in place.
    bool place(const QList<Part>& parts);
    // Drops every kept part, for a redraw in a new palette, font or style.
    void restyle();
    void refreshAge();
    void loadWeek();
    QWidget* header(const Snapshot& snap);
    QWidget* pending();
    QWidget* calm(const Words::Calm& c);
    QWidget* findings(const Snapshot& snap);
    QLabel* scaleLine();
    // What changes with every sample, set in place: the amount, the bar, the rows, the hero.
    void fillMemory(const Snapshot& snap);
    void fillFindings(const Snapshot& snap);
    void fillRows(const Snapshot& snap);
    // Runs the finding of this id as the panel shows it now; one that has gone is not run.
    void runID(const QString& id);
    void moreMenu();

    Services s_;
    std::shared_ptr<Outcomes> out_;
    std::optional<QString> running_;
    std::optional<QString> feedback_;
    std::optional<QString> week_;
    PanelFigures::Section section_ = PanelFigures::Section::pending;

    QVBoxLayout* stack_;
    QVBoxLayout* column_ = nullptr;
    QList<Kept> parts_;
    QSize shownHint_;
    QPointer<QWidget> legend_;
    QPointer<FreeOrQuitButton> hero_;
    QPointer<QLabel> age_;
    // The findings part's pieces, while it is shown.
    QPointer<Readout> readout_;   // kept across samples so a change of the amount rolls
    uint64_t shownReclaimable_ = 0;
    QPointer<QLabel> headline_;
    QPointer<MemoryBar> bar_;
    QPointer<QLabel> scale_;
    QPointer<QWidget> rows_;
    QStringList rowShapes_;
    QList<QPointer<QWidget>> openRows_;
    QPointer<QPushButton> more_;
    QPointer<QWidget> resultLine_;
    QString resultKey_;
    QTimer* ageTimer_;
    QAction* quitShortcut_;
    QAction* openShortcut_;
};
