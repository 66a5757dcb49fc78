#pragma once

#include <QString>

// A record that went out in a package: its ID and the LAST_UPDATE_TIME it had then. The
// marking of uploaded records and the upload history both go by it.
struct SentRecord {
    QString id;
    QString lastUpdateTime;
};
