// VerdictMark: a tone drawn as a small shape and its word, in the tone's colour.
#pragma once

#include "App/Design/DesignSystem.h"
#include "App/Design/Tone.h"

#include <QWidget>

#include <optional>

class VerdictMark : public QWidget {
    Q_OBJECT
public:
    // `word` replaces the tone's word; `onAmber` for a mark placed on an amber fill.
    explicit VerdictMark(Tone verdict, std::optional<QString> word = std::nullopt, bool onAmber = false,
                         QWidget* parent = nullptr);

    Tone verdict() const { return verdict_; }
    // The word shown: the given word, else the tone's.
    QString shownWord() const;
    // A new word (nothing: the tone's own), for a mark whose meaning stays and whose count changes.
    void setWord(std::optional<QString> word);
    void setProminence(Prominence prominence);
    Prominence prominence() const { return prominence_; }
    // Draws the mark in this colour instead of the tone's (the health's red of a critical cause
    // that has no button); none: the tone's.
    void setInk(std::optional<RVDynamicColor> ink);

    // The colour for text on amber on an amber fill or a selected row; the tone's colour elsewhere.
    static QColor colorFor(Tone verdict, bool onAmber, Prominence prominence, const QPalette& palette);
    QColor color() const;

    // The width of a mark showing `word` in `font`: its shape, the gap and the word.
    static int widthFor(const QString& word, const QFont& font);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Tone verdict_;
    std::optional<QString> word_;
    bool onAmber_;
    Prominence prominence_ = Prominence::standard;
    std::optional<RVDynamicColor> ink_;
};
