// LogLineReader: the event log's lines read without building a JSON document, ticks and diagnoses whole.
#pragma once

#include <QByteArrayView>
#include <QVarLengthArray>

#include <cstdint>
#include <optional>

// Tick and diagnosis lines, all but a few of the log, read without building a document: one pass
// over the line checks it is the JSON the document parser takes and finds the members the
// history's folds of a tick and of a diagnosis read. What this reader does not take exactly as the document parser would (an escape, a
// byte beyond ASCII, a control character, a number outside plain decimal form or near the limits
// of a double, a repeated member the fold reads, deep nesting) leaves the line to the document
// parser.
class LogLineReader {
public:
    struct Number {
        bool present = false;   // a JSON number
        bool whole = false;     // held as a 64-bit integer, as the document parser holds it
        int64_t integer = 0;
        double value = 0;
    };
    struct Element {
        bool string = false;
        QByteArrayView text;
        Number number;
    };
    struct Entry {
        bool array = false;
        qsizetype size = 0;
        Element first;
        Element second;
    };

    enum class Outcome { tick, diagnosis, other };

    // Nothing: the document parser decides. Else whether this is a tick or a diagnosis, its members read.
    std::optional<Outcome> read(QByteArrayView line);

    std::optional<QByteArrayView> t() const { return tIsString_ ? std::optional(t_) : std::nullopt; }
    const Number& swapGB() const { return swapGB_; }
    const Number& memFreePct() const { return memFreePct_; }
    const Number& load() const { return load_; }
    bool topIsArray() const { return topIsArray_; }
    const QVarLengthArray<Entry, 8>& top() const { return top_; }
    const Number& reclaimableMB() const { return reclaimableMB_; }
    bool findingsIsArray() const { return findingsIsArray_; }
    // The elements of "findings"; a string's text in `first`.
    const QVarLengthArray<Entry, 8>& findings() const { return findings_; }
    bool leftAloneIsArray() const { return leftAloneIsArray_; }
    // The elements of "leftAlone", as findings().
    const QVarLengthArray<Entry, 8>& leftAlone() const { return leftAlone_; }

    // What the document's toDouble() gives for a number member; nothing when it is not a number.
    static std::optional<double> real(const Number& n);
    // LogReader::integer's answer: the document's toInteger(0), 0 only for a zero.
    static std::optional<int64_t> integer(const Number& n);
    // The hour number of an instant written as LogReader::date reads it: "2026-01-02T03:04:05Z" at
    // once, the rest through the date parser.
    static std::optional<int64_t> hourOf(QByteArrayView text);
    // The same instant in seconds since 1970.
    static std::optional<int64_t> secondsOf(QByteArrayView text);

private:
    enum class Member { other, kind, t, swapGB, memFreePct, load, top, findings, leftAlone, reclaimableMB };
    // Where a container's scan goes next.
    enum class Next { more, closed, bad };

    static std::optional<bool> ended(Next next);
    void space();
    Next opening(int depth, char close);
    Next separator(char close);
    bool string(QByteArrayView& text);
    bool number(Number& n);
    bool literal(const char* word);
    bool value(int depth, Element* element = nullptr);
    bool array(int depth, QVarLengthArray<Entry, 8>* entries);
    bool pair(int depth, Entry& entry);
    Member member(QByteArrayView key) const;
    bool object(int depth, bool top);
    bool memberValue(int depth, Member which);

    const char* p_ = nullptr;
    const char* end_ = nullptr;
    unsigned seen_ = 0;
    bool kindIsString_ = false;
    QByteArrayView kind_;
    bool tIsString_ = false;
    QByteArrayView t_;
    Number swapGB_;
    Number memFreePct_;
    Number load_;
    bool topIsArray_ = false;
    QVarLengthArray<Entry, 8> top_;
    Number reclaimableMB_;
    bool findingsIsArray_ = false;
    QVarLengthArray<Entry, 8> findings_;
    bool leftAloneIsArray_ = false;
    QVarLengthArray<Entry, 8> leftAlone_;
};
