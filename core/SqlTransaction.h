#pragma once

#include "core/Errors.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// One write transaction on the connection: rolled back on every path that does not
// commit. Its statements throw DatabaseError with the database's text. How it begins is
// the register's choice (RegisterStore::beginWrite):
// - Immediate: the write lock is taken at its start (BEGIN IMMEDIATE, waiting for another
//   process's write as long as the connection's busy timeout): what it reads, it reads
//   under that lock, so a test it makes still holds when it writes (the data file).
// - Durable: the driver's transaction, whose commit returns once the server has it on its
//   disk, whatever the session's or the server's synchronous_commit: what the program
//   then tells the operator it saved survives a crash of the server.
class SqlTransaction {
public:
    enum class Begin { Immediate, Durable };

    SqlTransaction(QSqlDatabase &db, Begin begin) : m_db(db)
    {
        if (begin == Begin::Immediate) {
            QSqlQuery immediate(m_db);
            if (!immediate.exec(QStringLiteral("BEGIN IMMEDIATE")))
                throw DatabaseError(immediate.lastError().text());
            return;
        }
        if (!m_db.transaction())
            throw DatabaseError(m_db.lastError().text());
        QSqlQuery durable(m_db);
        if (!durable.exec(QStringLiteral("SET LOCAL synchronous_commit = on"))) {
            const QString text = durable.lastError().text();
            m_db.rollback();
            throw DatabaseError(text);
        }
    }
    ~SqlTransaction()
    {
        if (!m_committed)
            m_db.rollback();
    }
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

    void commit()
    {
        if (!m_db.commit())
            throw DatabaseError(m_db.lastError().text());
        m_committed = true;
    }

private:
    QSqlDatabase &m_db;
    bool m_committed = false;
};

// A prepared statement of the connection; exec binds the values in order.
class SqlStatement {
public:
    SqlStatement(QSqlDatabase &db, const QString &sql) : m_query(db)
    {
        m_query.setForwardOnly(true);
        if (!m_query.prepare(sql))
            throw DatabaseError(m_query.lastError().text());
    }
    ~SqlStatement() { m_query.finish(); }
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    QSqlQuery &exec(const QVariantList &values = {})
    {
        for (int i = 0; i < values.size(); ++i)
            m_query.bindValue(i, values[i]);
        if (!m_query.exec())
            throw DatabaseError(m_query.lastError().text());
        return m_query;
    }
    // The next row of the result; a read error throws.
    bool next()
    {
        if (m_query.next())
            return true;
        if (m_query.lastError().isValid())
            throw DatabaseError(m_query.lastError().text());
        return false;
    }
    QString text(int column) const
    {
        const QVariant value = m_query.value(column);
        return value.isNull() ? QString() : value.toString();
    }
    qint64 number(int column) const { return m_query.value(column).toLongLong(); }
    int rowsAffected() const { return m_query.numRowsAffected(); }

private:
    QSqlQuery m_query;
};
