/*
 * Ties each test row to a back end through the row's name: newRow writes the back end as a prefix,
 * Current reads it back, and Register::open chooses the data file or a fresh PostgreSQL database
 * by it.
 */
#include "Backend.h"

namespace Backend {

const QStringList &Names()
{
    static const QStringList names{QStringLiteral("sqlite"), QStringLiteral("postgres")};
    return names;
}

QTestData &newRow(const QString &backend, const char *name)
{
    return QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QString::fromUtf8(name)));
}

void addRows()
{
    QTest::addColumn<bool>("unused");
    for (const QString &backend : Names())
        newRow(backend, "register") << true;
}

QString Current()
{
    const char *tag = QTest::currentDataTag();
    return tag && QByteArray(tag).startsWith("postgres") ? QStringLiteral("postgres") : QStringLiteral("sqlite");
}

QString Register::open(TestEnv &env)
{
    if (Current() != QLatin1String("postgres")) {
        env.openReady();
        return QString();
    }
    // Assigned before the ready check, so onServer() is true even when the database could not be
    // made.
    m_database = std::make_unique<PostgresTestDatabase>();
    if (!m_database->ready())
        return m_database->error();
    env.openReadyOn(m_database->connectionText());
    return QString();
}

} // namespace Backend
