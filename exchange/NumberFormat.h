#pragma once

#include <QString>

// How a workbook reader shows a number cell as text, decided by the cell's number format:
// the format's id and, when the workbook defines one for it, its format code. Both the
// .xls and the .xlsx reader use it, so a cell reads the same from either.
class NumberFormat {
public:
    enum class Kind {
        Number, // the plain form of NumberText
        Digits, // a plain digit pattern ("00000000", "0.00", "#.##"): as displayed
        Date,   // a date, with or without a time of day: yyyy-mm-dd (a register date holds
                // no time, and a time after the date would be joined to it by the import's
                // space removal)
        Time,   // a time of day alone: hh:mm:ss (no date is shown, so none is given)
    };

    NumberFormat() = default;
    // The format of the id; code is the workbook's format code for it (empty when the
    // workbook defines none, as for most built-in ids). A code decides by its tokens (date
    // tokens with or without time tokens: Date; time tokens alone: Time); without one,
    // every built-in date and date-time id (14-17, 22, 27-31, 36, 50-54, 57, 58) counts as
    // Date, every built-in time id (18-21, 32-35, 45-47, 55, 56) as Time, and the built-in
    // digit patterns 1 ("0") and 2 ("0.00") as those.
    static NumberFormat of(int id, const QString &code);

    Kind kind() const { return m_kind; }
    // The value as the format shows it; a serial date counted from 1904-01-01 when mode1904.
    QString text(double value, bool mode1904) const;

private:
    Kind m_kind = Kind::Number;
    int m_integerDigits = 0;    // Digits: zeros before the point (the least digits shown)
    int m_fixedDecimals = 0;    // Digits: zeros after the point
    int m_optionalDecimals = 0; // Digits: '#' after the point
};

// A number as a person reads it in a cell: whole numbers without ".0" or exponent, others
// in their shortest exact form.
QString NumberText(double value);

// The date (Date) or the time of day (Time) of a spreadsheet serial number (days since the
// epoch of the 1900 or the 1904 date system, the day's fraction as the time).
QString SerialDateText(double serial, NumberFormat::Kind kind, bool mode1904);
