// The processes table: four columns over the page's rows, a single selection drawn in amber, and
// a header that asks the page to sort.
#pragma once

#include "App/Processes/ProcRow.h"
#include "App/Processes/ProcessTableModel.h"

#include <QTableView>

#include <optional>

// Name (an app row's icon, then its name), Memory, Running for and the verdict mark. The selected row
// is filled with amber and drawn in the colour for text on amber. Clicking a sortable header asks for
// that column (sortRequested); the page decides the order and shows it with setOrder().
class ProcessTableView : public QTableView {
    Q_OBJECT
public:
    static constexpr int memoryWidth = 90;
    static constexpr int ageWidth = 90;
    static constexpr int verdictWidth = 100;

    explicit ProcessTableView(QWidget* parent = nullptr);

    ProcessTableModel* rowsModel() const { return model_; }
    // New rows, the row with `selected` selected again and the scroll position held. Selection
    // changes made here are not the user's: userSelected is not emitted for them.
    void show(QList<ProcRow> rows, const std::optional<QString>& selected);
    // Selects the row with that id, or none; not the user's choice either.
    void select(const std::optional<QString>& id);
    // The sort indicator.
    void setOrder(const ProcRows::Order& order);

signals:
    // The user picked a row (its id) or cleared the selection.
    void userSelected(const std::optional<QString>& id);
    void sortRequested(ProcRows::Column column);

protected:
    void changeEvent(QEvent* event) override;
    // With the keyboard focus, a focus frame around the current row (or the list, with none).
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void restyle();

    ProcessTableModel* model_;
    ProcRows::Order order_;
    bool restoring_ = false;
};
