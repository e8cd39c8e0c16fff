// The grouped form the settings panes are laid out in: sections of rows on the settings ground.
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class Switch;
class QVBoxLayout;

// A grouped form as tall as its content: each section an optional header, a rounded group of rows
// with rules between them, and an optional footer.
class SettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // Starts a section; rows added after go into it.
    void addSection(const QString& header = {});
    void addRow(QWidget* row);
    QLabel* addFooter(const QString& text);
    // A form filling `pane`, which it is laid out in.
    static SettingsForm* fill(QWidget* pane);
    // A callout text in the secondary colour, wrapping and never cut.
    static QLabel* note(const QString& text, QWidget* parent = nullptr);
    // A switch's row: its label at the leading edge, the switch at the trailing one. The switch
    // takes the label as its accessible name and tooltip.
    static QWidget* switchRow(const QString& label, Switch* control, QWidget* parent = nullptr);

private:
    QVBoxLayout* layout_;
    QFrame* group_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};
