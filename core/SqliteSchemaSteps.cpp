/*
 * Holds the SQL that changes a data file from one schema version to the next, as a table of
 * numbered steps. Statements looks a version up there and calls that step's function, which builds
 * the list anew. Checks at compile time tie the table to BaseVersion at one end and
 * RegisterSchemaVersion at the other, so a gap or a forgotten step stops the build.
 */
#include "core/SqliteSchemaSteps.h"

#include "core/RegisterSchemaVersion.h"

#include <array>

namespace {

// Version 2: the recycle table, whose rows are the register's columns as version 1 has
// them with the time of the deletion, and the upload history.
QStringList recycleAndUploadHistory()
{
    // The statements run in list order, so each index follows its table. RECYCLE_ID is the only
    // key of S_recycle: ID is not unique there, so one record can be deleted more than once and
    // keep a row for each deletion.
    return {
        QStringLiteral(
            "CREATE TABLE S_recycle ("
            "RECYCLE_ID INTEGER PRIMARY KEY, "
            "DELETED_TIME VARCHAR(19) NOT NULL, "
            "ID VARCHAR(64) NOT NULL COLLATE NOCASE, "
            "CORP_NAME VARCHAR(255) COLLATE NOCASE, REG_ADDRESS VARCHAR(255) COLLATE NOCASE, "
            "CORPORATION VARCHAR(32) COLLATE NOCASE, PRINCIPAL VARCHAR(32) COLLATE NOCASE, "
            "QUALITY_PRINCIPAL VARCHAR(32) COLLATE NOCASE, WORKING_MODE VARCHAR(32) COLLATE NOCASE, "
            "LICENSE_NUM VARCHAR(128) COLLATE NOCASE, MONITOR_ORG_NAME VARCHAR(128) COLLATE NOCASE, "
            "LICENSE_DATE VARCHAR(32) COLLATE NOCASE, STOREHOUSE_ADDRESS TEXT COLLATE NOCASE, "
            "LICENSE_START_DATE VARCHAR(32) COLLATE NOCASE, LICENSE_END_DATE VARCHAR(32) COLLATE NOCASE, "
            "STATUS INTEGER, WORKING_SCOPE TEXT COLLATE NOCASE, LAST_UPDATE_TIME VARCHAR(19) COLLATE NOCASE, "
            "GSP_NUM VARCHAR(128) COLLATE NOCASE, GSP_DATE VARCHAR(50) COLLATE NOCASE, "
            "GSP_END_DATE VARCHAR(50) COLLATE NOCASE, IS_LOGOUT INTEGER, LOGOUT_DATE VARCHAR(50) COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IX_recycle_deleted_time ON S_recycle (DELETED_TIME)"),
        QStringLiteral("CREATE TABLE S_upload_run ("
                       "RUN_ID INTEGER PRIMARY KEY, "
                       "PACKAGE_PATH TEXT NOT NULL, "
                       "PACKAGE_NAME VARCHAR(255) NOT NULL, "
                       "RUN_TIME VARCHAR(19) NOT NULL, "
                       "RECORD_COUNT INTEGER NOT NULL, "
                       "OUTCOME INTEGER NOT NULL CHECK (OUTCOME BETWEEN 1 AND 4), "
                       "DETAIL TEXT)"),
        QStringLiteral("CREATE TABLE S_upload_record ("
                       "RUN_ID INTEGER NOT NULL REFERENCES S_upload_run (RUN_ID), "
                       "ID VARCHAR(64) NOT NULL COLLATE NOCASE, "
                       "LAST_UPDATE_TIME VARCHAR(19) COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IX_upload_record_run ON S_upload_record (RUN_ID)"),
        QStringLiteral("CREATE INDEX IX_upload_record_id ON S_upload_record (ID)"),
    };
}

// Versions 3 to 5 changed the server's register only.
QStringList nothing()
{
    // An empty list adds nothing to UpgradeStatements, which is how a file at version 2 counts as
    // having the current tables.
    return {};
}

// The step keeps a function instead of the list itself, which lets the table be constexpr and
// checked by the compiler.
struct Step {
    int version;
    QStringList (*statements)();
};

// A new version is added at the end, together with the raise of RegisterSchemaVersion; one without
// the other does not compile.
constexpr std::array kSteps{
    Step{2, recycleAndUploadHistory},
    Step{3, nothing},
    Step{4, nothing},
    Step{5, nothing},
};

// The entry at index i must carry BaseVersion + 1 + i: index 0 is version 2, index 3 is version 5.
constexpr bool numberedFromTheBase()
{
    for (std::size_t i = 0; i < kSteps.size(); ++i)
        if (kSteps[i].version != SqliteSchemaSteps::BaseVersion + 1 + int(i))
            return false;
    return true;
}
static_assert(numberedFromTheBase(), "the data file's steps are numbered one after another from the base");
static_assert(kSteps.back().version == RegisterSchemaVersion, "the data file has a step for every version");

} // namespace

namespace SqliteSchemaSteps {

QStringList Statements(int version)
{
    // Version 1 or 6 matches no entry and gets the empty list below, the same answer as a step
    // without statements.
    for (const Step &step : kSteps)
        if (step.version == version)
            return step.statements();
    return {};
}

} // namespace SqliteSchemaSteps
