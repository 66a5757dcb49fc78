#pragma once

#include "core/Messages.h"

#include <QString>
#include <stdexcept>

// Thrown by TShare::AbortWithMessage after its warning box: ends the current command
// without a second message. Deliberately not a std::exception.
struct SilentAbort {};

// A failure whose text is shown to the operator in an error box by the command guard.
class MervantaError : public std::runtime_error {
public:
    explicit MervantaError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// A refusal of a core operation, the operator's text with the caption of its warning box:
// the command that ran the operation shows it (TellRefusals) while its windows are still
// up; one that reaches the command guard is shown there.
class Refusal : public MervantaError {
public:
    explicit Refusal(const QString &text, const QString &caption = Messages::FailedCaption())
        : MervantaError(text), m_caption(caption)
    {
    }
    const QString &caption() const { return m_caption; }

private:
    QString m_caption;
};

// A statement the database refused. Its text, as the operator sees it, is a Chinese
// sentence saying what failed and what to do, with the database's own text on a second
// line. A damaged data file never gets this far: its error ends the program
// (EndOnDamagedDataFile) before anything else is written.
class DatabaseError : public MervantaError {
public:
    // From SQLite's result code and the database's text.
    DatabaseError(int sqliteCode, const QString &databaseText);
    // From the database's text alone; the result code (or a PostgreSQL server's SQLSTATE)
    // is found from the text.
    explicit DatabaseError(const QString &databaseText);

    int sqliteCode() const { return m_code; }
    const QString &databaseText() const { return m_databaseText; }
    // A PostgreSQL server's SQLSTATE ("42501"), empty for SQLite; "08000" also stands for a
    // lost connection the driver reported without one.
    const QString &sqlState() const { return m_sqlState; }
    // The role may not write (SQLSTATE 42501), or the data file was opened read-only.
    bool writeRefused() const;
    // The connection to the server is lost (SQLSTATE class 08 or an ended session).
    bool connectionLost() const;

private:
    DatabaseError(int sqliteCode, const QString &sqlState, const QString &databaseText);

    int m_code;
    QString m_databaseText;
    QString m_sqlState;
};
