// The processes page: every app, left-running program or process in a sortable, searchable table,
// with a remedy bar that quits, ends or keeps the selected one.
#pragma once

#include "App/Design/Hero.h"
#include "App/Processes/ProcRow.h"
#include "App/Processes/RemedyBar.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Asker;
class ModePicker;
class Monitor;
class Nav;
class ProcessTableView;
class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;

// The page reads the monitor's snapshot and is drawn again on each new one: each snapshot's rows
// are judged off the window's thread (thousands of processes, each by the safety gate, which reads
// what they hold), the page's first one included; a choice the user makes (scope, search, sort, a
// program kept) is drawn at once from the rows judged last, never by the gate on the window's
// thread. Scope, query, sort order and selection are view choices that live as long as the page and
// are not logged; the selection is a row id that survives snapshots, scopes and searches.
class ProcessesView : public QWidget {
    Q_OBJECT
public:
    using Scope = ProcRows::Scope;

    // What stands below the hero.
    enum class Content { reading, empty, noResults, table };

    // What the page reaches outside its monitor; empty members take the real ones.
    struct Services {
        std::function<QDateTime()> now;
        // The names of the running applications of a snapshot; by default from the installed
        // desktop entries (a cached index).
        std::function<QSet<QString>(const Snapshot&)> running;
        // Where the page's result line outlives the page: the window builds the page anew each time
        // it is shown, and the line of an End or a Quit stays until the next one. None: the page's own.
        std::shared_ptr<std::optional<QString>> result;
    };

    ProcessesView(Monitor* monitor, Nav* nav, Asker* asker, Services services = {}, QWidget* parent = nullptr);

    // "Pick one to end or quit it. Most you should leave alone."
    static QString hint();
    // The hero of a snapshot and the page's result line.
    static Hero::Content heroContent(const Snapshot& snap, const std::optional<QString>& result);
    static Content contentFor(bool sampled, bool noRows, const QString& query);
    // The empty state's title and description for a scope.
    static std::pair<QString, QString> emptyState(Scope scope);
    // "No Results for “query”".
    static QString noResultsTitle(const QString& query);

    Scope scope() const { return scope_; }
    void setScope(Scope scope);
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    const std::optional<QString>& selection() const { return selection_; }
    void setSelection(const std::optional<QString>& id);
    const ProcRows::Order& order() const { return order_; }
    // As a click on a column's header.
    void sortBy(ProcRows::Column column);
    const std::optional<QString>& result() const { return result_; }
    bool searching() const;
    // As Ctrl+F: brings up the search field.
    void startSearching();

    // The sorted rows drawn now, and the selected one among them.
    const QList<ProcRow>& shownRows() const { return sorted_; }
    // Whether the rows of a newer snapshot are being built.
    bool building() const { return building_ != 0; }
    std::optional<ProcRow> selectedRow() const;
    // The colour of a row's texts.
    QColor ink(const ProcRow& row) const;
    Content content() const { return content_; }

    // Runs a button of the remedy bar as a click does (a disabled one does nothing).
    void runRemedy(RemedyButton::Kind kind);

    Hero* hero() const { return hero_; }
    RemedyBarView* remedyBar() const { return bar_; }
    ProcessTableView* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    QAction* findAction() const { return find_; }

signals:
    // The table took new rows.
    void rowsShown();

private:
    // A snapshot and what was judged of it aside.
    struct Built;

    // The rows of the current choices, drawn now from the snapshot judged last; the first snapshot's
    // once it is judged.
    void rebuild();
    // The current snapshot judged off the window's thread, drawn when it is ready.
    void rebuildAside();
    void draw(QList<ProcRow> sorted, bool sampled);
    void redrawChoice();
    void redrawHero();
    void setResult(const std::optional<QString>& result);
    // The result line, also where it outlives the page.
    void keepResult(const std::optional<QString>& result);
    QDateTime now() const;

    QPointer<Monitor> monitor_;
    QPointer<Nav> nav_;
    QPointer<Asker> asker_;
    Services services_;

    Scope scope_ = Scope::apps;
    QString query_;
    std::optional<QString> selection_;
    ProcRows::Order order_;
    std::optional<QString> result_;
    // The rows whose End or Quit runs: their buttons stay disabled until it answers.
    QSet<QString> acting_;
    Content content_ = Content::reading;

    QList<ProcRow> sorted_;
    std::shared_ptr<const Built> built_;      // the snapshot judged last
    // Each build's number: one back is drawn unless a later one was drawn already.
    quint64 generation_ = 0;
    quint64 drawnGeneration_ = 0;
    int building_ = 0;                        // builds aside not back yet

    Hero* hero_;
    ModePicker* picker_;
    RemedyBarView* bar_;
    QWidget* searchRow_;
    QLineEdit* search_;
    QAction* find_;
    QStackedWidget* stack_;
    QWidget* readingPage_;
    QWidget* emptyPage_;
    QLabel* emptyTitle_;
    QLabel* emptyText_;
    QWidget* noResultsPage_;
    QLabel* noResultsTitle_;
    ProcessTableView* table_;
};
