#pragma once

#include <QString>

// One licence record in memory: a field per S_license column except STATUS and
// LAST_UPDATE_TIME. The imports fill one per source record and hand it to the merge.
struct THickeyInfo {
    QString ID;
    QString CORP_NAME;
    QString REG_ADDRESS;
    QString CORPORATION;
    QString PRINCIPAL;
    QString QUALITY_PRINCIPAL;
    QString WORKING_MODE;
    QString WORKING_SCOPE;
    QString STOREHOUSE_ADDRESS;
    QString LICENSE_NUM;
    QString MONITOR_ORG_NAME;
    QString LICENSE_DATE;
    QString LICENSE_START_DATE;
    QString LICENSE_END_DATE;
    QString GSP_NUM;
    QString GSP_DATE;
    QString GSP_END_DATE;
    qint32 IS_LOGOUT = 0;
    QString LOGOUT_DATE;

    void clear() { *this = THickeyInfo(); }
    bool operator==(const THickeyInfo &) const = default;
};
