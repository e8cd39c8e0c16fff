// The processes table: four columns over the page's rows, a single selection drawn in amber, and
// a header that asks the page to sort.
#pragma once

#include "App/Processes/ProcRow.h"
#include "App/Processes/ProcessTableModel.h"

#include <QFont>
#include <QTableView>

#include <optional>

// Name (an app row's icon, then its name), Memory, Running for and the verdict mark. The selected row
// is filled with amber and drawn in the colour for text on amber. Clicking a sortable header asks for
// that column (sortRequested); the page decides the order and shows it with setOrder().
class ProcessTableView : public QTableView {
    Q_OBJECT
public:
    // The fixed columns' widths at the design's font size; a larger font widens them.
    static constexpr int memoryWidth = 90;
    static constexpr int ageWidth = 90;
    static constexpr int verdictWidth = 100;
    static constexpr int rowHeight = 24;

    // What a fixed column's width is measured from: the fonts of the header, the cells and the
    // verdict marks, and the room the header takes beside its title (margins and sort arrow); the
    // title is measured in bold, as the header measures it.
    struct Measures {
        QFont header;
        QFont cell;
        QFont verdict;
        int headerChrome = 0;
    };
    // A fixed column's width: its design width, or more to hold its title in the header and its
    // widest cell (five-digit megabytes, "999 days", the longest verdict word) with the cells' padding.
    // The name column stretches; it has none.
    static int columnWidth(ProcRows::Column column, const Measures& measures);
    // The rows' height: the design's, or the cell font's line with room above and below.
    static int rowHeightFor(const QFont& cell);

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
    // The fixed columns and the rows sized for the current fonts.
    void fitColumns();

    ProcessTableModel* model_;
    ProcRows::Order order_;
    bool restoring_ = false;
};
