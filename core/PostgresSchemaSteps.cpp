#include "core/PostgresSchemaSteps.h"

#include "core/Errors.h"
#include "core/Messages.h"
#include "core/PostgresSchema.h"
#include "core/RegisterSchemaVersion.h"
#include "core/SharedRegister.h"

#include <QSqlError>
#include <QSqlQuery>
#include <array>

namespace {

// The licence table and the recycle table share the register's columns, as version 5 has
// them; a column added later is added to both by its own step.
const QString kLicenseColumns = QStringLiteral(
    "CORP_NAME VARCHAR(255), REG_ADDRESS VARCHAR(255), CORPORATION VARCHAR(32), PRINCIPAL VARCHAR(32), "
    "QUALITY_PRINCIPAL VARCHAR(32), WORKING_MODE VARCHAR(32), LICENSE_NUM VARCHAR(128), "
    "MONITOR_ORG_NAME VARCHAR(128), LICENSE_DATE VARCHAR(32), STOREHOUSE_ADDRESS TEXT, "
    "LICENSE_START_DATE VARCHAR(32), LICENSE_END_DATE VARCHAR(32), "
    "STATUS INTEGER CHECK (STATUS IS NULL OR STATUS BETWEEN 0 AND 65535), WORKING_SCOPE TEXT, "
    "LAST_UPDATE_TIME VARCHAR(19), GSP_NUM VARCHAR(128), GSP_DATE VARCHAR(50), GSP_END_DATE VARCHAR(50), "
    "IS_LOGOUT INTEGER, LOGOUT_DATE VARCHAR(50)");

QString changeNoticeFunction()
{
    // Every statement that changes the register tells the listening operators, with the
    // mark of the program that made the change when it set one for its session.
    return QStringLiteral("CREATE OR REPLACE FUNCTION mervanta_register_changed() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$ BEGIN PERFORM pg_notify('%1', coalesce(current_setting('%2', true), '')); RETURN NULL; "
                          "END $$")
        .arg(QLatin1String(SharedRegister::NotificationChannel), QLatin1String(SharedRegister::OriginSetting));
}

// The number as LicenseText::LicenceKey folds it: the full-width digits, brackets and A to D
// half-width, ASCII and ideographic spaces dropped, ASCII letters upper case.
QString licenceKeyFunction()
{
    return QStringLiteral("CREATE OR REPLACE FUNCTION %1(number text) RETURNS text LANGUAGE sql IMMUTABLE STRICT "
                          "PARALLEL SAFE AS $$ SELECT upper(translate(number, "
                          "'０１２３４５６７８９（）ＡＢＣＤ 　', '0123456789()ABCD') COLLATE \"C\") $$")
        .arg(QLatin1String(SharedRegister::LicenceKeyFunction));
}

// One row per licence: a number that folds to nothing is no licence number.
QString uniqueLicenceIndex()
{
    return QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS UX_license_key ON S_license (%1(LICENSE_NUM)) WHERE "
                          "%1(LICENSE_NUM) <> ''")
        .arg(QLatin1String(SharedRegister::LicenceKeyFunction));
}

// The one-send-at-a-time lease (SendLease).
QString sendLeaseTable()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS S_send_lease (LEASE_ID INTEGER NOT NULL PRIMARY KEY CHECK "
                          "(LEASE_ID = 1), HOLDER_LOGIN VARCHAR(128) NOT NULL, HOLDER_MARK VARCHAR(128) NOT NULL, "
                          "TAKEN_AT TIMESTAMPTZ NOT NULL, RENEWED_AT TIMESTAMPTZ NOT NULL)");
}

// The licence numbers that more than one row holds (in the form of LicenceKey), as the
// operator reads them: each stored form and the number of rows; at most `shown` of them.
QStringList duplicateLicences(QSqlQuery &query, int shown)
{
    if (!query.exec(QStringLiteral("SELECT string_agg(DISTINCT LICENSE_NUM, ' / '), count(*) FROM S_license "
                                   "WHERE %1(LICENSE_NUM) <> '' GROUP BY %1(LICENSE_NUM) HAVING count(*) > 1 "
                                   "ORDER BY 1 LIMIT %2")
                        .arg(QLatin1String(SharedRegister::LicenceKeyFunction))
                        .arg(shown + 1)))
        throw DatabaseError(query.lastError().text());
    QStringList numbers;
    while (query.next())
        numbers << Messages::CopyDuplicateNumber(query.value(0).toString(), query.value(1).toInt());
    return numbers;
}

// Version 3: the change notices carry the mark of the program that made the change.
void changeNoticeOrigin(QSqlQuery &query)
{
    PostgresSchemaSteps::ExecAll(query, {changeNoticeFunction()});
}

// Version 4: the schema itself keeps licence numbers single, a unique index over the
// number as the same-licence rule folds it; refused, naming them, while rows share one.
void uniqueLicence(QSqlQuery &query)
{
    PostgresSchemaSteps::ExecAll(query, {licenceKeyFunction()});
    constexpr int kShown = 10;
    QStringList numbers = duplicateLicences(query, kShown);
    if (!numbers.isEmpty()) {
        const bool more = numbers.size() > kShown;
        numbers = numbers.mid(0, kShown);
        throw Refusal(Messages::SharedDuplicateNumbers(numbers.join(QStringLiteral("、")),
                                                       more ? Messages::SharedDuplicateMore() : QString()),
                      Messages::NoticeCaption());
    }
    PostgresSchemaSteps::ExecAll(query, {uniqueLicenceIndex()});
}

// Version 5: the one-send-at-a-time lock is a lease in the register, which outlives the
// connection of the send that holds it.
void sendLease(QSqlQuery &query)
{
    PostgresSchemaSteps::ExecAll(query, {sendLeaseTable()});
}

struct Step {
    int version;
    void (*run)(QSqlQuery &query);
};

constexpr std::array kSteps{
    Step{PostgresSchema::OriginNoticeVersion, changeNoticeOrigin},
    Step{PostgresSchema::UniqueLicenceVersion, uniqueLicence},
    Step{PostgresSchema::SendLeaseVersion, sendLease},
};

constexpr bool numberedFromTheOldest()
{
    for (std::size_t i = 0; i < kSteps.size(); ++i)
        if (kSteps[i].version != PostgresSchema::OldestVersion + 1 + int(i))
            return false;
    return true;
}
static_assert(numberedFromTheOldest(), "the server's steps are numbered one after another from the oldest version");
static_assert(kSteps.back().version == RegisterSchemaVersion, "the server has a step for every version");
static_assert(PostgresSchemaSteps::BaseVersion <= RegisterSchemaVersion);

} // namespace

namespace PostgresSchemaSteps {

QStringList BaseStatements()
{
    return QStringList{
        QStringLiteral("CREATE TABLE S_license (ID VARCHAR(64) NOT NULL PRIMARY KEY, %1)").arg(kLicenseColumns),
        // The "same licence" rule compares licence numbers without regard to ASCII letter
        // case (as the data file's NOCASE does): upper() under the C collation folds
        // ASCII letters only.
        QStringLiteral("CREATE INDEX IX_license_num ON S_license (upper(LICENSE_NUM COLLATE \"C\"))"),
        QStringLiteral("CREATE INDEX IX_license_corp_name ON S_license (upper(CORP_NAME COLLATE \"C\"))"),
        licenceKeyFunction(),
        uniqueLicenceIndex(),
        QStringLiteral("CREATE INDEX IX_license_status ON S_license (STATUS)"),
        QStringLiteral("CREATE TABLE S_config (CNAME VARCHAR(64) NOT NULL PRIMARY KEY, CVALUE VARCHAR(1024))"),
        QStringLiteral("CREATE TABLE S_zone (ZONE_CODE VARCHAR(8) NOT NULL PRIMARY KEY "
                       "CHECK (length(ZONE_CODE) = 8), ZONE_NAME VARCHAR(64))"),
        QStringLiteral("CREATE TABLE S_recycle (RECYCLE_ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                       "DELETED_TIME VARCHAR(19) NOT NULL, ID VARCHAR(64) NOT NULL, %1)")
            .arg(kLicenseColumns),
        QStringLiteral("CREATE INDEX IX_recycle_deleted_time ON S_recycle (DELETED_TIME)"),
        QStringLiteral("CREATE TABLE S_upload_run (RUN_ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                       "PACKAGE_PATH TEXT NOT NULL, PACKAGE_NAME VARCHAR(255) NOT NULL, "
                       "RUN_TIME VARCHAR(19) NOT NULL, RECORD_COUNT INTEGER NOT NULL, "
                       "OUTCOME INTEGER NOT NULL CHECK (OUTCOME BETWEEN 1 AND 4), DETAIL TEXT)"),
        QStringLiteral("CREATE TABLE S_upload_record (RUN_ID BIGINT NOT NULL REFERENCES S_upload_run (RUN_ID), "
                       "ID VARCHAR(64) NOT NULL, LAST_UPDATE_TIME VARCHAR(19), "
                       "RECORD_SEQ BIGINT GENERATED ALWAYS AS IDENTITY)"),
        QStringLiteral("CREATE INDEX IX_upload_record_run ON S_upload_record (RUN_ID)"),
        QStringLiteral("CREATE INDEX IX_upload_record_id ON S_upload_record (ID)"),
        changeNoticeFunction(),
        QStringLiteral("CREATE TRIGGER S_license_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON S_license "
                       "FOR EACH STATEMENT EXECUTE FUNCTION mervanta_register_changed()"),
        QStringLiteral("CREATE TABLE S_schema_version (VERSION INTEGER NOT NULL)"),
        sendLeaseTable(),
    };
}

void RunAfter(QSqlQuery &query, int version)
{
    for (const Step &step : kSteps)
        if (step.version > version)
            step.run(query);
}

void ExecAll(QSqlQuery &query, const QStringList &statements)
{
    for (const QString &statement : statements)
        if (!query.exec(statement))
            throw DatabaseError(query.lastError().text());
}

} // namespace PostgresSchemaSteps
