#pragma once

#include <QString>

// The text rules a register value goes through on its way in: from the editor, an Unc
// document or a workbook. Each is a pure function of its text.
namespace LicenseText {

// The text without its ASCII spaces (U+0020); other spaces stay.
QString RemoveSpaces(const QString &text);
// The text without leading and trailing characters of codes 0 to 32.
QString TrimControls(const QString &text);
// Empty text for "NULL" in any ASCII letter case; any other value unchanged.
QString NullToEmpty(const QString &value);
// Full-width digits, brackets and A to D become half-width; ASCII and ideographic spaces
// are dropped; everything else stays. The form a licence number is stored in.
QString ToHalfWidth(const QString &text);
// The form in which two licence numbers are the same licence: ToHalfWidth, ASCII letters
// in upper case. The shared register keeps one row per form (its unique index folds alike).
QString LicenceKey(const QString &licenseNum);
// The text without the characters no register value holds: control characters below
// 32 other than tab, CR and LF, U+FFFE, U+FFFF and surrogates not in a pair. None of
// them can travel in an XML document (the upload), and a NUL cuts a workbook's cell.
QString RemoveControlCharacters(const QString &text);

} // namespace LicenseText
