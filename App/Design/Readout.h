// Readout: a large number with its unit, coloured by whether it is live, settled or not yet known.
#pragma once

#include "App/Design/DesignSystem.h"
#include "App/Design/Tone.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

class Readout : public QWidget {
    Q_OBJECT
public:
    // live: amber; resolved: the primary colour; pending: an em dash in the secondary colour.
    enum class State { live, resolved, pending };

    // `value` already formatted ("1.5"); `size` the number's size in points.
    Readout(const QString& value, const QString& unit, qreal size, State state, QWidget* parent = nullptr);

    QString value() const { return value_; }
    QString unit() const { return unit_; }
    State state() const { return state_; }
    Prominence prominence() const { return prominence_; }

    // A new number; with an animation the old one rolls down out of sight as the new one comes in.
    void setValue(const QString& value, std::optional<RVAnimation> animation = std::nullopt);
    void setUnit(const QString& unit);
    void setPointSize(qreal size);
    void setState(State state);
    void setProminence(Prominence prominence);

    // The text of the number: the value, or "—" while pending.
    static QString numberText(const QString& value, State state);
    // The unit, except while pending.
    static std::optional<QString> unitText(const QString& unit, State state);
    static QColor colorFor(State state, Prominence prominence, const QPalette& palette);
    QColor color() const { return colorFor(state_, prominence_, palette()); }

    QFont numberFont() const;
    QFont unitFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void changed();

    QString value_;
    QString unit_;
    qreal size_;
    State state_;
    Prominence prominence_ = Prominence::standard;
    QString leaving_;   // the number rolling out while a change animates
    qreal progress_ = 1;
    QPointer<QVariantAnimation> roll_;
};
