#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Unc documents and packages for tests, built in code.

// One CorpDetail with the elements the Unc import reads. A null field leaves its element
// out; rawCorpInfo and rawCorpAdd are appended inside C_c_corp_info / S_c_corp_add as
// they stand.
struct UncItem {
    QString corpName = QStringLiteral("北京康健医疗器械有限公司");
    QString regAddress = QStringLiteral("北京市东城区和平里1号");
    QString corporation = QStringLiteral("张三");
    QString principal = QStringLiteral("李四");
    QString qualityPrincipal = QStringLiteral("王五");
    QString workingScope = QStringLiteral("Ⅲ类：6815注射穿刺器械");
    QString licenseNum = QStringLiteral("京010001");
    QString monitorOrg = QStringLiteral("北京市药品监督管理局");
    QString status = QStringLiteral("1");
    QString instDate = QStringLiteral("2020-03-04 10:11:12");
    QString instBeginDate = QStringLiteral("2020-03-04");
    QString instEndDate = QStringLiteral("2025-03-03");
    QStringList storehouses{QStringLiteral("北京市朝阳区仓库路8号")};
    bool withCorpAdd = true;
    QString rawCorpInfo;
    QString rawCorpAdd;
};

// The CorpDetail element as XML text (characters escaped).
QString UncCorpDetailXml(const UncItem &item);
// A whole document: declaration naming the encoding, DATA with the items, encoded;
// in GBK or GB2312, characters outside the BMP are written as references.
QByteArray UncDocumentBytes(const QList<UncItem> &items, const char *encoding = "UTF-8");
// The declaration and DATA element around a body given as XML text, encoded.
QByteArray UncDocumentFromBody(const QString &body, const char *encoding = "UTF-8");

// One entry of a zip archive written with libzip. A name ending in "/" makes a folder
// entry; a symbolic link stores its target as content with Unix link attributes. With
// zeroBytes set the content is that many zero bytes, made while the archive is written
// (a small package that unpacks to much).
struct ZipFixtureEntry {
    QString name;
    QByteArray content;
    bool symbolicLink = false;
    qint64 zeroBytes = 0;
};
void WriteZipArchive(const QString &path, const QList<ZipFixtureEntry> &entries);
