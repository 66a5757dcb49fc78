#pragma once

#include <QString>

// How a workbook reader shows a number cell as text, decided by the cell's number format:
// the format's id and, when the workbook defines one for it, its format code. Both the
// .xls and the .xlsx reader use it, so a cell reads the same from either.
class NumberFormat {
public:
    enum class Kind {
        Number,   // the plain form of NumberText
        Digits,   // a plain digit pattern ("00000000", "0.00", "#.##"): as displayed
        Date,     // yyyy-mm-dd
        DateTime, // yyyy-mm-dd hh:mm:ss
        Time,     // hh:mm:ss
    };

    NumberFormat() = default;
    // The format of the id; code is the workbook's format code for it (empty when the
    // workbook defines none, as for most built-in ids). A code decides by its tokens;
    // without one, every built-in date, time and date-time id (14-22, 27-36, 45-47, 50-58)
    // counts as such and the built-in digit patterns 1 ("0") and 2 ("0.00") as those.
    static NumberFormat of(int id, const QString &code);

    Kind kind() const { return m_kind; }
    // The value as the format shows it; a serial date counted from 1904-01-01 when mode1904.
    QString text(double value, bool mode1904) const;

private:
    Kind m_kind = Kind::Number;
    int m_integerDigits = 0;  // Digits: zeros before the point (the least digits shown)
    int m_fixedDecimals = 0;  // Digits: zeros after the point
    int m_optionalDecimals = 0; // Digits: '#' after the point
};

// A number as a person reads it in a cell: whole numbers without ".0" or exponent, others
// in their shortest exact form.
QString NumberText(double value);

// The date, date and time, or time of a spreadsheet serial number (days since the epoch
// of the 1900 or the 1904 date system, the day's fraction as the time).
QString SerialDateText(double serial, NumberFormat::Kind kind, bool mode1904);
