#include "core/PostgresRegisterStore.h"

#include "core/Errors.h"
#include "core/LicenseFields.h"
#include "core/LicenseRow.h"
#include "core/LicenseText.h"
#include "core/PostgresSchema.h"
#include "core/RegisterCopy.h"
#include "core/RegisterStatements.h"
#include "core/SendLease.h"
#include "core/ServerWait.h"
#include "core/SharedRegister.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTimer>
#include <QVariant>

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

using RegisterStatements::LastUpdateTimeValue;

namespace {
// The columns of a write, in the order of its values; LAST_UPDATE_TIME is the server's.
const QStringList &writtenColumns()
{
    static const QStringList columns = [] {
        QStringList names;
        for (const LicenseColumn column : WrittenColumns())
            names << QString::fromLatin1(Field(column).name);
        return names;
    }();
    return columns;
}

const int kLastUpdateTime = LastUpdateTimeValue();
constexpr int kLockClass = SharedRegister::LockClass;
constexpr int kSendingLock = SharedRegister::SendingLock;

// A placeholder of libpq.
QString numbered(int number)
{
    return QStringLiteral("$%1").arg(number);
}

// The server's clock for LAST_UPDATE_TIME, a bound value for every other written column.
QString serverTime(LicenseColumn column)
{
    return column == LicenseColumn::LAST_UPDATE_TIME ? QString::fromLatin1(PostgresRegisterStore::ServerTimeExpression)
                                                     : QString();
}

QString insertSql(RegisterStatements::Placeholder placeholder)
{
    return RegisterStatements::InsertStatement(placeholder, serverTime);
}

// The update of every written column; returns the number of the next placeholder.
QString updateSql(RegisterStatements::Placeholder placeholder, int &number)
{
    return RegisterStatements::UpdateStatement(placeholder, serverTime, number);
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

PGconn *handleOf(QSqlDatabase &db)
{
    PGconn *connection = SharedRegister::Handle(db);
    if (!connection || PQstatus(connection) != CONNECTION_OK)
        throw DatabaseError(QStringLiteral("no connection to the server"));
    return connection;
}

// The server's text with its SQLSTATE, as the Qt driver words its errors.
QString errorText(PGconn *connection, const PGresult *result)
{
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : "").trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state && *state)
        text += QStringLiteral("(%1)").arg(QLatin1String(state));
    return text;
}

bool succeeded(const PGresult *result)
{
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// A statement of an import run, waited for as the run's statements are: the operator's
// 中止 ends the wait.
void exec(PGconn *connection, const char *sql)
{
    const Result result = ServerWait::Exec(connection, sql, ServerWait::Abort::Yes);
    if (!succeeded(result.get()))
        throw DatabaseError(errorText(connection, result.get()));
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8(); // a null text becomes empty text, never NULL
}
} // namespace

PostgresRegisterStore::PostgresRegisterStore(QSqlDatabase &connection, std::function<void()> reconnect)
    : RegisterStore(connection), m_reconnect(std::move(reconnect))
{
}

// The duplicate rule on the server. The lock key folds the half-width number as the
// condition folds both numbers, so that two numbers the condition takes for one licence
// always wait for one lock: upper() under the C collation, as the register's unique index
// mervanta_licence_key() does.
QString PostgresRegisterStore::SameLicenceCondition(const QString &typed, const QString &halfWidth)
{
    return QStringLiteral("upper(LICENSE_NUM COLLATE \"C\") IN (upper(%1::text COLLATE \"C\"), "
                          "upper(%2::text COLLATE \"C\"))")
        .arg(typed, halfWidth);
}

QVariantList PostgresRegisterStore::SameLicenceValues(const QString &licenseNum)
{
    return {RegisterStatements::TextValue(licenseNum),
            RegisterStatements::TextValue(LicenseText::ToHalfWidth(licenseNum))};
}

QString PostgresRegisterStore::LicenceLockKey(const QString &placeholder)
{
    return QStringLiteral("hashtext(upper(%1::text COLLATE \"C\"))").arg(placeholder);
}

QString PostgresRegisterStore::LicenceLockValue(const QString &licenseNum)
{
    const QString halfWidth = LicenseText::ToHalfWidth(licenseNum);
    return halfWidth.isNull() ? QStringLiteral("") : halfWidth;
}

namespace {
QString lockStatement(const QString &placeholder)
{
    return QStringLiteral("SELECT pg_advisory_xact_lock(%1, %2)")
        .arg(kLockClass)
        .arg(PostgresRegisterStore::LicenceLockKey(placeholder));
}
} // namespace

QString PostgresRegisterStore::sameLicenceCondition() const
{
    return SameLicenceCondition(QStringLiteral("?"), QStringLiteral("?"));
}

QString PostgresRegisterStore::corpNameCondition() const
{
    return QStringLiteral("upper(CORP_NAME COLLATE \"C\") = upper(?::text COLLATE \"C\")");
}

QString PostgresRegisterStore::rowLockClause() const
{
    return QStringLiteral(" FOR UPDATE");
}

QString PostgresRegisterStore::fixedValue(LicenseColumn column) const
{
    return serverTime(column);
}

QString PostgresRegisterStore::markUploadedStatement() const
{
    return QStringLiteral("update S_license set Status=1 where Status=0 and ID=? and "
                          "LAST_UPDATE_TIME IS NOT DISTINCT FROM ?::text");
}

bool PostgresRegisterStore::streamsReads() const
{
    // The server's driver streams a result only while no other statement runs on the
    // connection, and the send reads its settings meanwhile: there the result is fetched whole.
    return false;
}

SqlTransaction PostgresRegisterStore::beginWrite()
{
    return SqlTransaction(connection(), SqlTransaction::Begin::Durable);
}

void PostgresRegisterStore::LockLicence(QSqlQuery &query, const QString &licenseNum)
{
    RegisterStatements::Exec(query, lockStatement(QStringLiteral("?")), {LicenceLockValue(licenseNum)});
    query.finish();
}

qint64 PostgresRegisterStore::InsertUploadRun(const QString &insert, const QVariantList &values)
{
    // The server's driver has no last inserted id: the statement hands the new RUN_ID back.
    SqlStatement statement(connection(), insert + QStringLiteral(" RETURNING RUN_ID"));
    statement.exec(values);
    return statement.next() ? statement.number(0) : 0;
}

QString PostgresRegisterStore::UploadRecordOrder() const
{
    return QStringLiteral("RECORD_SEQ");
}

QString PostgresRegisterStore::ChangeChannel() const
{
    return QString::fromLatin1(SharedRegister::NotificationChannel);
}

QString PostgresRegisterStore::OwnChangeMark() const
{
    return SharedRegister::ProgramOrigin();
}

QString PostgresRegisterStore::ChangeFingerprint()
{
    return SharedRegister::Fingerprint(connection());
}

bool PostgresRegisterStore::ConnectionEnded() const
{
    return SharedRegister::Ended(connection());
}

void PostgresRegisterStore::CreateSchema()
{
    PostgresSchema::Create(connection());
}

void PostgresRegisterStore::UpgradeSchema()
{
    PostgresSchema::Upgrade(connection());
}

qint64 PostgresRegisterStore::Backup(const QString &target, Progress &progress)
{
    return RegisterCopy::Export(connection(), target, progress).licences;
}

void PostgresRegisterStore::ReadAll(LicenseRows &rows)
{
    const QString select =
        QStringLiteral("select ") + RegisterStatements::ColumnList(rows.columns()) + QStringLiteral(" from S_license");
    PGconn *db = handleOf(connection());
    const Result result = ServerWait::Exec(db, select.toUtf8().constData());
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        throw DatabaseError(errorText(db, result.get()));
    const int fields = PQnfields(result.get());
    const int count = PQntuples(result.get());
    rows.reserve(rows.size() + std::size_t(count));
    // Each row's values are decoded one after another into one text and go into the rows
    // from there, as the data file's read does.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    std::u16string text;
    std::size_t ends[LicenseRows::Columns];
    bool present[LicenseRows::Columns];
    std::array<QStringView, LicenseRows::Columns> values;
    for (int r = 0; r < count; ++r) {
        text.clear();
        for (int f = 0; f < fields; ++f) {
            present[f] = !PQgetisnull(result.get(), r, f);
            if (present[f]) {
                const char *bytes = PQgetvalue(result.get(), r, f);
                const int size = PQgetlength(result.get(), r, f);
                const std::size_t begin = text.size();
                text.resize(begin + std::size_t(decoder.requiredSpace(size)));
                QChar *out = reinterpret_cast<QChar *>(text.data() + begin);
                const QChar *end = decoder.appendToBuffer(out, QByteArrayView(bytes, size));
                text.resize(begin + std::size_t(end - out));
            }
            ends[f] = text.size();
        }
        for (std::size_t f = 0, begin = 0; f < std::size_t(fields); begin = ends[f++])
            values[f] = present[f] ? QStringView(text.data() + begin, qsizetype(ends[f] - begin)) : QStringView();
        rows.append(values.data());
    }
}

// ---------------------------------------------------------------------------------------
// The import run

namespace {
int g_runCounter = 0;

// One statement of a pipeline: a prepared one by name, or a text without values.
struct Step {
    QByteArray prepared;
    QByteArray sql;
    std::vector<QByteArray> values;
};

// The record's values of every written column but LAST_UPDATE_TIME.
std::vector<QByteArray> recordValues(const THickeyInfo &record)
{
    std::vector<QByteArray> values;
    for (const LicenseColumn column : WrittenColumns()) {
        if (column == LicenseColumn::LAST_UPDATE_TIME)
            continue;
        if (column == LicenseColumn::STATUS)
            values.push_back(QByteArray("0")); // not yet sent to the bureau
        else if (column == LicenseColumn::IS_LOGOUT)
            values.push_back(QByteArray::number(record.IS_LOGOUT));
        else
            values.push_back(utf8(*RegisterStatements::WrittenField(record, column)));
    }
    return values;
}

// The statement with its values written out, as the log shows a failed write.
QString statementWithValues(const QString &sql, const std::vector<QByteArray> &values)
{
    QString result = sql;
    for (std::size_t i = values.size(); i > 0; --i) {
        QString quoted = QString::fromUtf8(values[i - 1]);
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        result.replace(QStringLiteral("$%1").arg(i), QLatin1Char('\'') + quoted + QLatin1Char('\''));
    }
    return result;
}
} // namespace

// One connection of the run with the records on their way to the server through it: the
// program's own connection, or one the run opens beside it with the same parameters.
struct PostgresRegisterStore::ImportRun::Pipe {
    PGconn *db = nullptr;
    bool own = false; // opened by the run, closed with it
    std::size_t inFlight = 0;
    QString unsentText;
    // Once the connection is lost, every record after on it is refused with the loss.
    std::optional<DatabaseError> lost;
    // How a wait for the server ended that gave the connection up.
    std::optional<ServerWait::End> givenUp;

    // The results of records that have arrived, each up to its synchronisation point, in
    // the order sent; and those of the next record so far.
    std::deque<std::vector<Result>> arrived;
    std::vector<Result> partial;

    // Takes what the server has sent so far, without waiting. Before anything more is sent:
    // should the connection have ended, libpq drops the results it still holds at the
    // first send that fails, and those records were committed.
    void collect()
    {
        if (arrived.size() >= inFlight)
            return;
        PQflush(db);
        PQconsumeInput(db); // when the connection has ended, what was read before stays
        int emptyInARow = 0;
        while (arrived.size() < inFlight && !PQisBusy(db)) {
            PGresult *result = PQgetResult(db);
            if (!result) {
                if (++emptyInARow > 1)
                    return;
                continue;
            }
            emptyInARow = 0;
            if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
                PQclear(result);
                arrived.push_back(std::move(partial));
                partial.clear();
                continue;
            }
            partial.emplace_back(result, PQclear);
        }
    }

    // The results of the next record sent, up to its synchronisation point; false when the
    // connection ended before it.
    bool receiveRecord(std::vector<Result> &results)
    {
        if (!arrived.empty()) {
            results = std::move(arrived.front());
            arrived.pop_front();
            return true;
        }
        results = std::move(partial);
        partial.clear();
        int emptyInARow = 0;
        for (;;) {
            if (!ServerWait::Arrived(db, givenUp, ServerWait::Abort::Yes))
                return false;
            PGresult *result = PQgetResult(db);
            if (!result) {
                // One empty result ends each statement's results; two in a row mean that
                // nothing more is coming. Once the connection is lost, what the server
                // sent before is still read: those records were committed.
                if (++emptyInARow > 1)
                    return false;
                continue;
            }
            emptyInARow = 0;
            if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
                PQclear(result);
                return true;
            }
            results.emplace_back(result, PQclear);
        }
    }

    // The loss of the connection as DatabaseError, named as libpq names it.
    DatabaseError lostConnection(const PGresult *result) const
    {
        if (givenUp)
            return ServerWait::Failure(*givenUp);
        const DatabaseError error(errorText(db, result));
        if (error.connectionLost())
            return error;
        return DatabaseError(QStringLiteral("connection to server was lost\n") + errorText(db, result));
    }
};

struct PostgresRegisterStore::ImportRun::Connection {
    PGconn *db = nullptr;
    QByteArray lock, count, insert, insertNew, overwrite; // the prepared statements' names
    QString lockSql, insertSql, insertNewSql, overwriteSql;
    bool inTransaction = false;
    // The records sent and not yet received, in the order sent: the values of their insert
    // (for the log of a refused write) and the connection they went through; unsent when
    // libpq could not send it (the connection is gone).
    struct Sent {
        std::vector<QByteArray> values;
        std::size_t pipe = 0;
        bool unsent = false;
    };
    std::deque<Sent> sent;
    std::deque<Pipe> pipes; // never moved once made

    ~Connection()
    {
        for (Pipe &pipe : pipes)
            if (pipe.own)
                PQfinish(pipe.db);
    }

    void prepare(PGconn *connection, const QByteArray &name, const QString &sql)
    {
        const Result result =
            ServerWait::Prepare(connection, name.constData(), sql.toUtf8().constData(), ServerWait::Abort::Yes);
        if (!succeeded(result.get()))
            throw DatabaseError(errorText(connection, result.get()));
    }

    // What every connection of the run is set to for the run.
    static void setUp(PGconn *connection)
    {
        // Each record is committed on its own: the run does not wait for each commit to
        // reach the server's disk (waiting makes a run several times slower). A crash of
        // the server may lose the records committed in its last fraction of a second (up to
        // three times wal_writer_delay), never the database's consistency, as the data
        // file's synchronous=NORMAL; importing the package again merges them again.
        exec(connection, "SET synchronous_commit = off");
        // The statements are planned once: a plan made for the values at hand would check a
        // record's values against their columns before the same-licence test, refusing the
        // insert of a duplicate that is never written.
        exec(connection, "SET plan_cache_mode = force_generic_plan");
        // That one plan is made at the first record, often on an empty register, where
        // reading the whole table looks cheapest; kept for the run, it would read every row
        // for every record. The same-licence tests go through their index instead.
        exec(connection, "SET enable_seqscan = off");
    }

    // A connection beside the program's, with its parameters (the password libpq found
    // for it included, which stays in memory), ready for the run's new records; none when
    // the server does not take one more.
    std::optional<Pipe> openBeside()
    {
        PQconninfoOption *options = PQconninfo(db);
        if (!options)
            return std::nullopt;
        std::vector<const char *> keywords, values;
        for (const PQconninfoOption *option = options; option->keyword; ++option)
            if (option->val && *option->val && qstrcmp(option->keyword, "application_name") != 0) {
                keywords.push_back(option->keyword);
                values.push_back(option->val);
            }
        keywords.push_back("application_name");
        values.push_back(kApplicationName);
        keywords.push_back(nullptr);
        values.push_back(nullptr);
        Pipe pipe;
        pipe.db = PQconnectdbParams(keywords.data(), values.data(), 0);
        pipe.own = true;
        PQconninfoFree(options);
        try {
            if (PQstatus(pipe.db) != CONNECTION_OK)
                throw DatabaseError(errorText(pipe.db, nullptr));
            setUp(pipe.db);
            // Its changes are the program's own: the register's change notices carry the
            // program's mark, which its window leaves alone.
            const QByteArray origin = SharedRegister::ProgramOrigin().toUtf8();
            const std::array<const char *, 2> setting{SharedRegister::OriginSetting, origin.constData()};
            const Result set = ServerWait::ExecParams(pipe.db, "SELECT set_config($1, $2, false)", 2, setting.data(),
                                                      ServerWait::Abort::Yes);
            if (!succeeded(set.get()))
                throw DatabaseError(errorText(pipe.db, set.get()));
            prepare(pipe.db, lock, lockSql);
            prepare(pipe.db, insertNew, insertNewSql);
        } catch (const DatabaseError &) {
            PQfinish(pipe.db);
            return std::nullopt;
        }
        return pipe;
    }

    // The connection a new record goes through: the same licence (in any letter case or
    // width) always through the same one, so that its records reach the server in their
    // order; different licences are spread over all.
    std::size_t pipeFor(const QString &licenseNum) const { return ConnectionFor(licenseNum, pipes.size()); }

    // Once one wait of the run was given up (its answers overdue, or 中止), the network or
    // the server is taken as gone for every connection of the run, the program's own too:
    // nothing after waits on a connection that stalls as well (the list read again after
    // the run blocks in the driver), and the next command connects anew. What each has
    // already received is read first: those records were committed.
    void giveUpAll()
    {
        for (Pipe &pipe : pipes) {
            if (PQstatus(pipe.db) != CONNECTION_OK)
                continue;
            PQconsumeInput(pipe.db);
            ServerWait::GiveUp(pipe.db);
        }
    }

    static bool sendPrepared(PGconn *connection, const QByteArray &statement, const std::vector<QByteArray> &stepValues)
    {
        std::vector<const char *> pointers;
        for (const QByteArray &value : stepValues)
            pointers.push_back(value.constData());
        return PQsendQueryPrepared(connection, statement.constData(), int(pointers.size()), pointers.data(), nullptr,
                                   nullptr, 0) == 1;
    }

    // Sends the steps together and reads their results; the first refused step throws,
    // after a transaction it left broken is rolled back.
    std::vector<Result> run(const std::vector<Step> &steps)
    {
        if (!PQenterPipelineMode(db))
            throw DatabaseError(errorText(db, nullptr));
        for (const Step &step : steps) {
            std::vector<const char *> values;
            for (const QByteArray &value : step.values)
                values.push_back(value.constData());
            const int sent = step.prepared.isEmpty()
                                 ? PQsendQueryParams(db, step.sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0)
                                 : PQsendQueryPrepared(db, step.prepared.constData(), int(values.size()), values.data(),
                                                       nullptr, nullptr, 0);
            if (!sent)
                break;
        }
        PQpipelineSync(db);
        std::optional<ServerWait::End> ended;
        // The next result, once it has come; none when the connection is gone or was given up.
        const auto next = [&]() -> PGresult * {
            return ServerWait::Arrived(db, ended, ServerWait::Abort::Yes) ? PQgetResult(db) : nullptr;
        };
        std::vector<Result> results;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            PGresult *result = next();
            if (!result)
                break; // the connection is gone
            results.emplace_back(result, PQclear);
            while (PGresult *more = next())
                PQclear(more);
        }
        if (PGresult *sync = next())
            PQclear(sync);
        PQexitPipelineMode(db);
        if (ended) {
            inTransaction = false;
            giveUpAll();
            throw StepFailure{results.size(), ServerWait::Failure(*ended)};
        }
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const PGresult *result = i < results.size() ? results[i].get() : nullptr;
            if (!succeeded(result)) {
                const QString text = errorText(db, result);
                if (PQtransactionStatus(db) == PQTRANS_INERROR)
                    exec(db, "ROLLBACK");
                inTransaction = PQtransactionStatus(db) == PQTRANS_INTRANS;
                throw StepFailure{i, DatabaseError(text)};
            }
        }
        return results;
    }

    struct StepFailure {
        std::size_t step;
        DatabaseError error;
    };

    // Opens the record's transaction with the number's lock, when none is open.
    void open(std::vector<Step> &steps, const QString &licenseNum)
    {
        if (inTransaction)
            return;
        steps.push_back({{}, "BEGIN", {}});
        steps.push_back({lock, {}, {utf8(LicenceLockValue(licenseNum))}});
    }

    // One write of a record: a prepared statement, its text and its values.
    struct Write {
        QByteArray statement;
        QString sql;
        std::vector<QByteArray> values;
    };

    // Runs the writes in the record's transaction and commits it; the writes' results, in
    // their order.
    std::vector<Result> write(const std::vector<Write> &writes, const QString &licenseNum)
    {
        std::vector<Step> steps;
        open(steps, licenseNum);
        const std::size_t firstWrite = steps.size();
        for (const Write &w : writes)
            steps.push_back({w.statement, {}, w.values});
        steps.push_back({{}, "COMMIT", {}});
        std::vector<Result> results;
        try {
            results = run(steps);
        } catch (const StepFailure &failure) {
            inTransaction = false;
            const std::size_t written = failure.step - firstWrite;
            const QString shown = failure.step < firstWrite ? QStringLiteral("BEGIN")
                                  : written < writes.size()
                                      ? statementWithValues(writes[written].sql, writes[written].values)
                                      : QStringLiteral("COMMIT");
            throw LicenseWriteError(failure.error, shown, failure.error.sqlState().startsWith(QLatin1String("53")));
        }
        inTransaction = false;
        results.erase(results.begin(), results.begin() + std::ptrdiff_t(firstWrite));
        results.pop_back();
        return results;
    }
};

PostgresRegisterStore::ImportRun::ImportRun(QSqlDatabase &connection) : m_connection(std::make_unique<Connection>())
{
    Connection &c = *m_connection;
    c.db = handleOf(connection);
    const QByteArray prefix = "mervanta_import" + QByteArray::number(++g_runCounter) + "_";
    c.lock = prefix + "lock";
    c.count = prefix + "count";
    c.insert = prefix + "insert";
    c.insertNew = prefix + "insert_new";
    c.overwrite = prefix + "overwrite";
    c.insertSql = insertSql(numbered);
    // The insert of a record whose licence no row holds: its values as the insert's, then
    // the number typed and in its half-width form.
    {
        QStringList values{QStringLiteral("$1::text")};
        int number = 2;
        for (int column = 0; column < writtenColumns().size(); ++column) {
            const QString &name = writtenColumns().at(column);
            values << (column == kLastUpdateTime ? QString::fromLatin1(ServerTimeExpression)
                       : name == QLatin1String("STATUS") || name == QLatin1String("IS_LOGOUT")
                           ? QStringLiteral("$%1::integer").arg(number++)
                           : QStringLiteral("$%1::text").arg(number++));
        }
        c.insertNewSql = QStringLiteral("INSERT INTO S_license (ID, %1) SELECT %2 WHERE NOT EXISTS (SELECT 1 FROM "
                                        "S_license WHERE %3)")
                             .arg(writtenColumns().join(QStringLiteral(", ")), values.join(QStringLiteral(", ")),
                                  SameLicenceCondition(numbered(number), numbered(number + 1)));
    }
    int number = 1;
    c.overwriteSql = updateSql(numbered, number);
    c.overwriteSql += SameLicenceCondition(numbered(number), numbered(number + 1));
    c.lockSql = lockStatement(QStringLiteral("$1"));
    c.prepare(c.db, c.lock, c.lockSql);
    c.prepare(c.db, c.count,
              QStringLiteral("SELECT count(*) FROM S_license WHERE ") +
                  SameLicenceCondition(QStringLiteral("$1"), QStringLiteral("$2")));
    c.prepare(c.db, c.insert, c.insertSql);
    c.prepare(c.db, c.insertNew, c.insertNewSql);
    c.prepare(c.db, c.overwrite, c.overwriteSql);
    Connection::setUp(c.db);
    // The server works on several records at once: the new records go through the
    // program's connection and a few more opened for the run. Each record is still one
    // transaction, and the same licence always goes through the same connection. Fewer
    // are used when the server takes no more, or when the register's change notices cannot
    // yet tell the program's own connections from another operator's.
    Pipe own;
    own.db = c.db;
    c.pipes.push_back(std::move(own));
    if (PostgresSchema::StoredVersion(connection) >= PostgresSchema::OriginNoticeVersion) {
        while (c.pipes.size() < kConnections) {
            std::optional<Pipe> beside = c.openBeside();
            if (!beside)
                break;
            c.pipes.push_back(std::move(*beside));
        }
    }
    // What the run sends is handed to the server as far as it takes it; the rest goes while
    // the run waits for the server's answers, which never blocks the program.
    for (Pipe &pipe : c.pipes)
        PQsetnonblocking(pipe.db, 1);
}

PostgresRegisterStore::ImportRun::~ImportRun()
{
    Connection &c = *m_connection;
    try {
        receive(sentCount()); // what was sent is committed by the server; its outcome is not asked for
        if (PQstatus(c.db) == CONNECTION_OK)
            commit();
    } catch (const DatabaseError &) {
    }
    if (PQstatus(c.db) != CONNECTION_OK)
        return;
    PQsetnonblocking(c.db, 0);
    try {
        for (const QByteArray &name : {c.lock, c.count, c.insert, c.insertNew, c.overwrite})
            ServerWait::Exec(c.db, ("DEALLOCATE " + name).constData());
        for (const char *setting : {"RESET synchronous_commit", "RESET plan_cache_mode", "RESET enable_seqscan"})
            ServerWait::Exec(c.db, setting);
    } catch (const DatabaseError &) {
    }
}

std::size_t PostgresRegisterStore::ImportRun::connections() const
{
    return m_connection->pipes.size();
}

std::size_t PostgresRegisterStore::ImportRun::ConnectionFor(const QString &licenseNum, std::size_t connections)
{
    return qHash(LicenseText::LicenceKey(licenseNum)) % connections;
}

bool PostgresRegisterStore::ImportRun::sameLicenceExists(const QString &licenseNum)
{
    Connection &c = *m_connection;
    std::vector<Step> steps;
    if (c.inTransaction)
        steps.push_back({{}, "COMMIT", {}});
    c.inTransaction = false;
    c.open(steps, licenseNum);
    steps.push_back({c.count, {}, {utf8(licenseNum), utf8(LicenseText::ToHalfWidth(licenseNum))}});
    std::vector<Result> results;
    try {
        results = c.run(steps);
    } catch (const Connection::StepFailure &failure) {
        throw failure.error;
    }
    c.inTransaction = true;
    return QByteArray(PQgetvalue(results.back().get(), 0, 0)).toLongLong() > 0;
}

void PostgresRegisterStore::ImportRun::insert(const THickeyInfo &record)
{
    Connection &c = *m_connection;
    std::vector<QByteArray> values = recordValues(record);
    values.insert(values.begin(), utf8(record.ID));
    c.write({{c.insert, c.insertSql, std::move(values)}}, record.LICENSE_NUM);
}

bool PostgresRegisterStore::ImportRun::insertIfNew(const THickeyInfo &record)
{
    send(record);
    std::vector<SentImportRecord> received = receive(sentCount());
    if (received.back().refused)
        throw *received.back().refused;
    return received.back().written;
}

// A record is [the number's lock, the insert when no row holds the licence] and a
// synchronisation point: the two statements are one transaction, which the server commits
// at that point (or rolls back, when one of them is refused, leaving the next records
// alone). libpq hands each synchronisation point to the server at once, so the server
// works on the records while the next ones are read.
void PostgresRegisterStore::ImportRun::send(const THickeyInfo &record)
{
    Connection &c = *m_connection;
    if (c.sent.empty())
        commit();
    Connection::Sent entry;
    entry.pipe = c.pipeFor(record.LICENSE_NUM);
    Pipe &pipe = c.pipes[entry.pipe];
    if (pipe.inFlight == 0) {
        pipe.unsentText.clear();
        pipe.lost.reset();
        if (!PQenterPipelineMode(pipe.db))
            pipe.unsentText = errorText(pipe.db, nullptr);
    }
    entry.values = recordValues(record);
    entry.values.insert(entry.values.begin(), utf8(record.ID));
    entry.values.push_back(utf8(record.LICENSE_NUM));
    entry.values.push_back(utf8(LicenseText::ToHalfWidth(record.LICENSE_NUM)));
    // Once a record could not be sent, none after it is sent through that connection.
    if (pipe.unsentText.isEmpty())
        pipe.collect();
    if (pipe.unsentText.isEmpty() &&
        !(Connection::sendPrepared(pipe.db, c.lock, {entry.values.back()}) &&
          Connection::sendPrepared(pipe.db, c.insertNew, entry.values) && PQpipelineSync(pipe.db) == 1))
        pipe.unsentText = errorText(pipe.db, nullptr);
    entry.unsent = !pipe.unsentText.isEmpty();
    ++pipe.inFlight;
    c.sent.push_back(std::move(entry));
}

std::size_t PostgresRegisterStore::ImportRun::sentCount() const
{
    return m_connection->sent.size();
}

std::vector<SentImportRecord> PostgresRegisterStore::ImportRun::receive(std::size_t oldest)
{
    Connection &c = *m_connection;
    std::vector<Connection::Sent> sent;
    while (!c.sent.empty() && sent.size() < oldest) {
        sent.push_back(std::move(c.sent.front()));
        c.sent.pop_front();
    }
    std::vector<SentImportRecord> received(sent.size());
    for (std::size_t r = 0; r < sent.size(); ++r) {
        Pipe &pipe = c.pipes[sent[r].pipe];
        --pipe.inFlight;
        const auto insertShown = [&] { return statementWithValues(c.insertNewSql, sent[r].values); };
        if (!pipe.lost && sent[r].unsent)
            pipe.lost = pipe.lostConnection(nullptr);
        std::vector<Result> results;
        if (!pipe.lost && !pipe.receiveRecord(results)) {
            const auto refused = std::find_if(results.begin(), results.end(),
                                              [](const Result &result) { return !succeeded(result.get()); });
            pipe.lost = pipe.lostConnection(refused == results.end() ? nullptr : refused->get());
            if (pipe.givenUp)
                c.giveUpAll();
        }
        if (pipe.lost) {
            received[r].refused = LicenseWriteError(*pipe.lost, insertShown(), false);
            continue;
        }
        // The first refused statement: the lock, the insert, or the commit at the end. The
        // statements after it in the transaction come back as not run.
        for (std::size_t i = 0; i < results.size() && !received[r].refused; ++i) {
            const ExecStatusType status = PQresultStatus(results[i].get());
            if (succeeded(results[i].get()) || status == PGRES_PIPELINE_ABORTED)
                continue;
            const DatabaseError error(errorText(pipe.db, results[i].get()));
            const QString shown = i == 0   ? statementWithValues(c.lockSql, {sent[r].values.back()})
                                  : i == 1 ? insertShown()
                                           : QStringLiteral("COMMIT");
            received[r].refused = LicenseWriteError(error, shown, error.sqlState().startsWith(QLatin1String("53")));
        }
        if (!received[r].refused)
            received[r].written = results.size() > 1 && QByteArray(PQcmdTuples(results[1].get())).toInt() > 0;
    }
    for (Pipe &pipe : c.pipes)
        if (pipe.inFlight == 0 && PQpipelineStatus(pipe.db) != PQ_PIPELINE_OFF)
            PQexitPipelineMode(pipe.db);
    return received;
}

bool PostgresRegisterStore::ImportRun::overwrite(const THickeyInfo &record)
{
    Connection &c = *m_connection;
    const QByteArray typed = utf8(record.LICENSE_NUM);
    const QByteArray halfWidth = utf8(LicenseText::ToHalfWidth(record.LICENSE_NUM));
    std::vector<QByteArray> values = recordValues(record);
    values.push_back(typed);
    values.push_back(halfWidth);
    // The insert finds the licence held (and writes nothing) unless the update found no row.
    std::vector<QByteArray> inserted = recordValues(record);
    inserted.insert(inserted.begin(), utf8(record.ID));
    inserted.push_back(typed);
    inserted.push_back(halfWidth);
    const std::vector<Result> results =
        c.write({{c.overwrite, c.overwriteSql, std::move(values)}, {c.insertNew, c.insertNewSql, std::move(inserted)}},
                record.LICENSE_NUM);
    return QByteArray(PQcmdTuples(results.front().get())).toInt() > 0;
}

void PostgresRegisterStore::ImportRun::lock(const QString &licenseNum)
{
    Connection &c = *m_connection;
    std::vector<Step> steps;
    c.open(steps, licenseNum);
    if (steps.empty())
        return;
    try {
        c.run(steps);
    } catch (const Connection::StepFailure &failure) {
        throw LicenseWriteError(failure.error, QStringLiteral("BEGIN"), false);
    }
    c.inTransaction = true;
}

void PostgresRegisterStore::ImportRun::makeDurable()
{
    Connection &c = *m_connection;
    commit();
    std::optional<DatabaseError> lost;
    for (Pipe &pipe : c.pipes) {
        if (PQstatus(pipe.db) != CONNECTION_OK || PQpipelineStatus(pipe.db) != PQ_PIPELINE_OFF)
            continue;
        // A commit waits for the disk only when its transaction wrote to the log (an id of
        // its own is not enough): a message in the log, which changes no table, is its write.
        // Waited for as every wait of the run: it ends once overdue or at 中止, the
        // connection then given up, so a stalled network never holds the program here.
        try {
            const ServerWait::Result result =
                ServerWait::Exec(pipe.db,
                                 "BEGIN; SET LOCAL synchronous_commit = on; "
                                 "SELECT pg_logical_emit_message(true, 'mervanta', 'durable'); COMMIT",
                                 ServerWait::Abort::Yes);
            if (succeeded(result.get()) && PQtransactionStatus(pipe.db) == PQTRANS_IDLE)
                return;
            lost = pipe.lostConnection(result.get());
            if (PQtransactionStatus(pipe.db) != PQTRANS_IDLE && PQstatus(pipe.db) == CONNECTION_OK)
                ServerWait::Exec(pipe.db, "ROLLBACK");
        } catch (const DatabaseError &error) {
            // The wait was given up: the other connections are not tried one after another.
            lost = error;
            c.giveUpAll();
            break;
        }
    }
    throw LicenseWriteError(lost.value_or(DatabaseError(QStringLiteral("connection to server was lost"))),
                            QStringLiteral("COMMIT"), false);
}

void PostgresRegisterStore::ImportRun::commit()
{
    Connection &c = *m_connection;
    if (!c.inTransaction)
        return;
    c.inTransaction = false;
    Result result(nullptr, PQclear);
    try {
        result = ServerWait::Exec(c.db, "COMMIT", ServerWait::Abort::Yes);
    } catch (const DatabaseError &givenUp) {
        c.giveUpAll();
        throw LicenseWriteError(givenUp, QStringLiteral("COMMIT"), false);
    }
    if (!succeeded(result.get()))
        throw LicenseWriteError(DatabaseError(errorText(c.db, result.get())), QStringLiteral("COMMIT"), false);
}

// ---------------------------------------------------------------------------------------
// The send lock

bool PostgresRegisterStore::MaySend()
{
    QSqlDatabase &db = connection();
    QSqlQuery query(db);
    // With the send lease, the role also takes, renews and ends it.
    const QString lease = SendLease::InRegister(db) ? QStringLiteral(" AND has_table_privilege('s_send_lease', "
                                                                     "'INSERT, UPDATE, DELETE')")
                                                    : QString();
    return RegisterStatements::SelectInteger(query,
                                             QStringLiteral("SELECT (has_table_privilege('s_license', 'UPDATE') AND "
                                                            "has_table_privilege('s_upload_run', 'INSERT') AND "
                                                            "has_table_privilege('s_upload_record', 'INSERT')%1)::int")
                                                 .arg(lease)) == 1;
}

namespace {
// Only one send to the bureau at a time for the office, on a register older than the send
// lease: a lock of the session, taken without waiting; false when another operator holds it.
bool tryLockSending(QSqlDatabase &db)
{
    QSqlQuery query(db);
    const QString sql = QStringLiteral("SELECT pg_try_advisory_lock(%1, %2)::int").arg(kLockClass).arg(kSendingLock);
    return RegisterStatements::SelectInteger(query, sql) == 1;
}

void unlockSending(QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT pg_advisory_unlock(%1, %2)").arg(kLockClass).arg(kSendingLock));
}

// The send lock for as long as the object lives: the register's send lease (SendLease),
// renewed every SendLease::kRenewSeconds while events run, or the session's lock on an
// older register.
class ServerSendLock final : public SendLock {
public:
    ServerSendLock(QSqlDatabase &db, std::function<void()> reconnect);
    ~ServerSendLock() override;
    bool held() const override { return m_held; }
    bool renew() override;

private:
    void reconnect()
    {
        if (m_reconnect)
            m_reconnect();
    }

    enum class Kind { Session, Lease };
    QSqlDatabase &m_db;
    std::function<void()> m_reconnect;
    Kind m_kind = Kind::Session;
    bool m_held = true;
    QString m_mark;
    std::unique_ptr<QObject> m_renewal;
};

ServerSendLock::ServerSendLock(QSqlDatabase &db, std::function<void()> reconnect)
    : m_db(db), m_reconnect(std::move(reconnect))
{
    if (!SendLease::InRegister(db)) {
        m_kind = Kind::Session;
        m_held = tryLockSending(db);
        return;
    }
    m_kind = Kind::Lease;
    m_mark = SendLease::NewMark();
    m_held = SendLease::Take(db, m_mark, SendLease::Minutes());
    if (!m_held)
        return;
    auto *timer = new QTimer;
    m_renewal.reset(timer);
    timer->setInterval(SendLease::kRenewSeconds * 1000);
    QObject::connect(timer, &QTimer::timeout, timer, [this] {
        try {
            renew();
        } catch (const MervantaError &) {
            // Tried again at the next renewal; the lease lasts long past it.
        }
    });
    timer->start();
}

ServerSendLock::~ServerSendLock()
{
    m_renewal.reset();
    if (!m_held)
        return;
    if (m_kind == Kind::Session) {
        unlockSending(m_db);
        return;
    }
    // Ended on a connection opened anew when the send's own has ended meanwhile; when the
    // server cannot be reached, the lease expires.
    try {
        reconnect();
        SendLease::End(m_db, m_mark);
    } catch (const MervantaError &) {
    }
}

bool ServerSendLock::renew()
{
    if (m_kind != Kind::Lease || !m_held)
        return m_held;
    reconnect();
    m_held = SendLease::Renew(m_db, m_mark);
    return m_held;
}

// The import run as the register's import: each record a transaction of its own.
class ServerImport final : public RegisterImport {
public:
    explicit ServerImport(PostgresRegisterStore &store) : RegisterImport(store), m_run(store.connection()) {}
    ~ServerImport() override
    {
        try {
            m_run.commit();
        } catch (const DatabaseError &) {
        }
    }

    bool sameLicenceExists(const QString &licenseNum) override { return m_run.sameLicenceExists(licenseNum); }
    // LAST_UPDATE_TIME from the server's clock.
    void insert(const THickeyInfo &record, const QString &) override { m_run.insert(record); }
    bool overwrite(const THickeyInfo &record, const QString &) override { return m_run.overwrite(record); }
    void makeDurable() override { m_run.makeDurable(); }
    bool insertIfNew(const THickeyInfo &record, const QString &) override { return m_run.insertIfNew(record); }
    bool pipelines() const override { return true; }
    void sendIfNew(const THickeyInfo &record) override { m_run.send(record); }
    std::size_t sentCount() const override { return m_run.sentCount(); }
    std::vector<SentImportRecord> receive(std::size_t oldest) override { return m_run.receive(oldest); }
    std::size_t connections() const override { return m_run.connections(); }
    bool groupOpen() const override { return false; }
    bool commitsEachRecord() const override { return true; }
    void commit() override { m_run.commit(); }

protected:
    void lockForOverwrite(const QString &licenseNum) override { m_run.lock(licenseNum); }

private:
    PostgresRegisterStore::ImportRun m_run;
};
} // namespace

std::unique_ptr<SendLock> PostgresRegisterStore::takeSendLock()
{
    return std::make_unique<ServerSendLock>(connection(), m_reconnect);
}

std::unique_ptr<RegisterImport> PostgresRegisterStore::importRun()
{
    return std::make_unique<ServerImport>(*this);
}
