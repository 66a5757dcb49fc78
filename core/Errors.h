#pragma once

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

// A statement the database refused; the text is the database's own.
class DatabaseError : public MervantaError {
public:
    using MervantaError::MervantaError;
};
