/*
 * Builds import documents and zip packages in memory or on disk for the tests. An item becomes one
 * XML element, the elements are joined into a body, and the body is wrapped in a declaration and
 * encoded to bytes, which a test can store as an entry of an archive. Failures end the test
 * program through qFatal, so callers get no error value to check.
 */
#include "UncFixture.h"

#include <QFile>
#include <QStringEncoder>

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace {
QString element(const char *name, const QString &value)
{
    // Null and empty differ: a null value gives no element at all, while an empty one that is not
    // null gives an element without content.
    if (value.isNull())
        return QString();
    const QString tag = QString::fromLatin1(name);
    return QLatin1Char('<') + tag + QLatin1Char('>') + value.toHtmlEscaped() + QStringLiteral("</") + tag +
           QLatin1Char('>');
}
} // namespace

QString UncCorpDetailXml(const UncItem &item)
{
    QString xml = QStringLiteral("<CorpDetail><C_c_corp_info>");
    xml += element("id", QStringLiteral("1"));
    xml += element("corp_name", item.corpName);
    xml += element("reg_address", item.regAddress);
    xml += element("corporation_name", item.corporation);
    xml += element("corp_principal_name", item.principal);
    xml += element("quality_principal_name", item.qualityPrincipal);
    xml += element("working_scope", item.workingScope);
    // Added without escaping, so a test can supply extra, repeated or broken elements here; the
    // caller answers for the markup.
    xml += item.rawCorpInfo;
    xml += QStringLiteral("</C_c_corp_info>");
    if (item.withCorpAdd) {
        xml += QStringLiteral("<S_c_corp_add>");
        xml += element("monitor_org_id", item.monitorOrg);
        xml += element("inst_license_num", item.licenseNum);
        xml += element("inst_date", item.instDate);
        xml += element("status", item.status);
        xml += element("inst_begin_date", item.instBeginDate);
        xml += element("inst_end_date", item.instEndDate);
        xml += item.rawCorpAdd;
        xml += QStringLiteral("</S_c_corp_add>");
    }
    xml += QStringLiteral("<C_c_change_info_list/><C_c_belong_info_list/>");
    xml += QStringLiteral("<C_c_storehouse_info_list>");
    for (const QString &address : item.storehouses)
        xml += QStringLiteral("<C_c_storehouse_info>") + element("corp_id", QStringLiteral("1")) +
               element("address", address) + QStringLiteral("</C_c_storehouse_info>");
    xml += QStringLiteral("</C_c_storehouse_info_list><C_c_worker_info_list/></CorpDetail>\n");
    return xml;
}

QByteArray UncDocumentFromBody(const QString &body, const char *encoding)
{
    // The encoding name is filled in before the body is appended, so a percent sign followed by a
    // digit in the body is not taken for a placeholder.
    QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<DATA>\n").arg(QString::fromLatin1(encoding)) + body +
        QStringLiteral("</DATA>\n");
    QStringEncoder encoder(encoding);
    const QByteArray name(encoding);
    if (name == "GBK" || name == "GB2312") {
        // These code pages cannot hold characters outside the Basic Multilingual Plane:
        // like any XML writer, write them as character references.
        QString referenced;
        // toUcs4 joins a surrogate pair into one value, so a character is judged whole: U+1F600
        // exceeds 0xFFFF and is written as a reference with the hex digits 1f600.
        for (const char32_t c : text.toUcs4()) {
            if (c > 0xFFFF)
                referenced += QStringLiteral("&#x%1;").arg(uint(c), 0, 16);
            else
                referenced += QChar(char16_t(c));
        }
        text = referenced;
    }
    if (!encoder.isValid())
        qFatal("UncFixture: no encoder for %s", encoding);
    QByteArray bytes = encoder.encode(text);
    // A character the encoding lacks would otherwise be replaced, and the test would run on a
    // different text than it gave.
    if (encoder.hasError())
        qFatal("UncFixture: the text does not fit %s", encoding);
    return bytes;
}

QByteArray UncDocumentBytes(const QList<UncItem> &items, const char *encoding)
{
    QString body;
    for (const UncItem &item : items)
        body += UncCorpDetailXml(item);
    return UncDocumentFromBody(body, encoding);
}

namespace {
// A libzip source of zero bytes, made as the archive reads them.
zip_int64_t zeroSource(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    // left[0] counts the bytes still to deliver and left[1] keeps the full size.
    auto *left = static_cast<qint64 *>(state);
    switch (command) {
    // Opening restores the count, so the source can be read from the start more than once.
    case ZIP_SOURCE_OPEN: left[0] = left[1]; return 0;
    case ZIP_SOURCE_READ: {
        // With 10 bytes left and 8192 asked for, 10 are delivered; the next read returns 0, which
        // libzip takes as the end of the data.
        const zip_uint64_t count = qMin<zip_uint64_t>(length, zip_uint64_t(left[0]));
        memset(data, 0, size_t(count));
        left[0] -= qint64(count);
        return zip_int64_t(count);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto *stat = static_cast<zip_stat_t *>(data);
        zip_stat_init(stat);
        stat->size = zip_uint64_t(left[1]);
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(nullptr, data, length);
    // Must match the new[] in WriteZipArchive, which hands the array over to the source.
    case ZIP_SOURCE_FREE: delete[] left; return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
    }
}
} // namespace

void WriteZipArchive(const QString &path, const QList<ZipFixtureEntry> &entries)
{
    QFile::remove(path);
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        qFatal("UncFixture: cannot create %s", qPrintable(path));
    for (const ZipFixtureEntry &entry : entries) {
        const QString &name = entry.name;
        const QByteArray &content = entry.content;
        const QByteArray storedName = name.toUtf8();
        if (name.endsWith(QLatin1Char('/'))) {
            if (zip_dir_add(archive, storedName.constData(), ZIP_FL_ENC_UTF_8) < 0)
                qFatal("UncFixture: %s", zip_strerror(archive));
            continue;
        }
        zip_source_t *source = nullptr;
        // zeroBytes takes precedence: content is ignored when it is set.
        if (entry.zeroBytes > 0) {
            // left to read, and the whole size; libzip frees it with the source
            source = zip_source_function(archive, zeroSource, new qint64[2]{entry.zeroBytes, entry.zeroBytes});
        } else {
            // libzip keeps the buffer until the archive is closed; it frees its own copy.
            void *copy = malloc(size_t(content.size()) + 1);
            // The extra byte in the allocation keeps it above zero for empty content, where
            // malloc(0) may return null.
            memcpy(copy, content.constData(), size_t(content.size()));
            source = zip_source_buffer(archive, copy, zip_uint64_t(content.size()), 1);
        }
        // A missing source becomes -1, so both kinds of failure end in the check below.
        const zip_int64_t index = source ? zip_file_add(archive, storedName.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0)
            qFatal("UncFixture: %s", zip_strerror(archive));
        // The upper 16 bits of the attributes hold the Unix mode: octal 0120000 marks a symbolic
        // link and 0777 is its permissions.
        if (entry.symbolicLink &&
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, 0120777u << 16) < 0)
            qFatal("UncFixture: %s", zip_strerror(archive));
    }
    // libzip reads the sources and writes the archive here, so zeroSource runs during this call
    // and read or disk errors appear now.
    if (zip_close(archive) < 0)
        qFatal("UncFixture: %s", zip_strerror(archive));
}
