// One limit row of the thresholds pane: title, hint, number field with its unit, range message.
#pragma once

#include <QLocale>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// The texts of a limit row, in the user's locale.
namespace LimitTexts {
// The locale's plain number: its decimal separator and grouping, no trailing zeros.
QString number(double value, const QLocale& locale = QLocale());
// "Default " + the default + suffix.
QString hint(double value, const QString& suffix, const QLocale& locale = QLocale());
// "Must be between 1 and 128 GB. The last saved value, 8 GB, stays in use."
QString message(double lower, double upper, const QString& unit, double value, const QLocale& locale = QLocale());
// The number a person typed; nothing when the text does not read as one.
std::optional<double> parse(const QString& text, const QLocale& locale = QLocale());
// Both ends accepted; not a number never is.
bool inRange(double value, double lower, double upper);
}

// A limit row: a committed number inside the range is handed to `save` unchanged; outside it
// nothing is saved and the message names the range and the value in force. The field shows the
// last number committed here, else the value in force.
class LimitField : public QWidget {
    Q_OBJECT
public:
    LimitField(const QString& title, const QString& hint, const QString& unit, double lower, double upper,
               double value, std::function<void(double)> save, QWidget* parent = nullptr);

    // The value in force, as the pane hands it in.
    void setValue(double value);
    double value() const { return value_; }
    std::optional<double> draft() const { return draft_; }
    // Commits a number, as Return or leaving the field does with its text.
    void commit(double number);
    bool outOfRange() const;

    // The number field: the design's width, or the longest of `numbers` in `font` with `chrome`
    // beside it (the field's frame and margins).
    static constexpr int fieldLeast = 60;
    static int fieldWidth(const QStringList& numbers, const QFont& font, int chrome);
    // The field with its unit: the design's width, or the field, the gap and `unit` in `unitFont`.
    static constexpr int blockLeast = 124;
    static constexpr int unitGap = 6;
    static int blockWidth(int field, const QString& unit, const QFont& unitFont);

    // Rows under one another: each field block as wide as the widest, so the fields line up.
    static void align(const QList<LimitField*>& rows);

    QLineEdit* field() const { return field_; }
    QWidget* fieldBlock() const { return block_; }
    QLabel* messageLabel() const { return message_; }
    QString title() const { return title_; }
    // A title that follows a value it names.
    void setTitle(const QString& title);

protected:
    void changeEvent(QEvent* event) override;

private:
    void commitText();
    void refresh();
    // The field and its block sized for the current fonts.
    void fit();

    QString title_;
    QLabel* titleLabel_;
    QString unit_;
    double lower_;
    double upper_;
    double value_;
    std::optional<double> draft_;
    std::function<void(double)> save_;
    int ownBlock_ = blockLeast;  // the block's width for this row's own texts
    int alignedBlock_ = 0;       // the width of the rows it lines up with
    QWidget* block_;
    QLineEdit* field_;
    QLabel* unitLabel_;
    QLabel* message_;
};
