#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// The program directory the fuzz targets run the readers in: a temporary folder, nested
// a few levels deep inside the fuzz root so that an escape from it stays observable, with
// a copy of the empty database opened by a data module and a user interface that answers
// every box with its default button. Made on first use, it is removed
// with the application object.
class FuzzProgram {
public:
    static FuzzProgram &instance();

    QString root() const;       // the temporary folder everything lies under, with "/"
    QString programDir() const; // AppDir, with "/"
    // Writes the bytes to a file of that name in a scratch folder inside root() but
    // outside the program directory; returns its path.
    QString writeScratch(const QString &name, const QByteArray &bytes) const;
    int boxesShown() const;

    ~FuzzProgram();

private:
    FuzzProgram();
    struct State;
    std::unique_ptr<State> m_state;
};
