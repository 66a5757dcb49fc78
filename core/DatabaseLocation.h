#pragma once

#include <QString>

// Where the register lives: the data file data.db in the data directory (the default, one
// PC), or a shared PostgreSQL database named by a libpq connection text such as
// "service=mervanta" or "host=… dbname=… user=…". The program never keeps a password:
// libpq finds it in ~/.pgpass or pg_service.conf.
struct DatabaseLocation {
    enum class Kind { LocalFile, SharedServer };

    Kind kind = Kind::LocalFile;
    QString connectionText; // the libpq connection text; meaningful for SharedServer only

    bool shared() const { return kind == Kind::SharedServer; }
    friend bool operator==(const DatabaseLocation &, const DatabaseLocation &) = default;

    static DatabaseLocation localFile() { return {}; }
    static DatabaseLocation sharedServer(const QString &text) { return {Kind::SharedServer, text}; }
};

// The operator's choice of where the register lives, kept beside the remembered data
// directory (DataDirectoryStore). A change takes effect at the next start.
namespace DatabaseLocationStore {

// The name of the environment variable that, holding a libpq connection text, puts the
// register of one run on that server whatever the stored choice says.
inline constexpr const char *EnvironmentVariable = "MERVANTA_DATABASE";

// The stored choice; the data file when none is stored.
DatabaseLocation stored();
// Stores the choice; on failure returns false and sets the error text.
bool store(const DatabaseLocation &location, QString *errorText);
// Whether MERVANTA_DATABASE is set (to a non-empty text) for this run.
bool overriddenByEnvironment();
// Where this run's register lives: MERVANTA_DATABASE when set, else the stored choice.
DatabaseLocation current();

} // namespace DatabaseLocationStore
