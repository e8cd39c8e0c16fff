// ProgressView: an indeterminate progress indicator with its label, centred in the page.
#pragma once

#include <QString>
#include <QWidget>

// What a page shows while it reads what it will draw ("Reading the log…").
class ProgressView : public QWidget {
    Q_OBJECT
public:
    explicit ProgressView(const QString& label, QWidget* parent = nullptr);

    QString label() const { return label_; }

private:
    QString label_;
};
