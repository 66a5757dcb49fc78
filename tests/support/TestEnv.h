#pragma once

#include "ScriptedUi.h"
#include "core/Dm.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A test's own program directory: a temporary folder with a fresh copy of the empty
// database, a settings store inside it, and a scripted user interface installed.
// Nothing touches the real home or the real settings.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    QString dir() const; // with a trailing "/"
    QString path(const QString &name) const { return dir() + name; }
    static QString emptyDatabase(); // the empty data.db the build made
    static QString sourceDir();     // the project's source folder
    // Copies the empty database into the program directory.
    void installEmptyDatabase();
    // Runs the data module's start-up; returns its answer.
    bool open();
    // installEmptyDatabase + open + region and authority preset; fails the test on error.
    void openReady();
    // The same with the register on a server (MERVANTA_DATABASE set to the connection text
    // while the environment lives): the register is made there when the database holds none.
    void openReadyOn(const QString &connectionText);
    void closeDatabase();

    ScriptedUi ui;
    std::unique_ptr<TfrmDm> dm;

private:
    void presetSettings();

    QTemporaryDir m_dir;
    bool m_databaseOverridden = false;
};

// Points the settings store (QSettings, user scope) into the given folder for the process.
void UseSettingsStoreIn(const QString &folder);
