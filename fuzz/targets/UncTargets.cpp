// The Unc import's readers on arbitrary bytes: the document reader with the admission test
// and the record mapping (bytes of an XML document -> import records), and the package
// extraction (bytes of a zip archive -> files, all of them inside the extraction folder).
#include "FuzzInput.h"
#include "FuzzProgram.h"
#include "FuzzTarget.h"
#include "Targets.h"
#include "core/Errors.h"
#include "core/SystemInfo.h"
#include "exchange/UncDocument.h"
#include "exchange/UncImport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <zip.h>

namespace {

// Cuts the text at 200 characters so that a large input does not flood the failure message.
QString show(const QString &text)
{
    return QLatin1Char('"') + text.left(200) + QLatin1Char('"');
}

// What every mapped record keeps, whatever the document held.
void checkRecord(const THickeyInfo &record)
{
    FUZZ_CHECK(record.ID.size() == 32, record.ID);
    // Called only for admitted items, so a name that is empty or spells "null" in any letter case
    // means the admission test let it through.
    FUZZ_CHECK(!record.CORP_NAME.isEmpty() && record.CORP_NAME.toUpper() != QStringLiteral("NULL"),
               show(record.CORP_NAME));
    for (const QString *text :
         {&record.CORP_NAME, &record.REG_ADDRESS, &record.CORPORATION, &record.PRINCIPAL, &record.QUALITY_PRINCIPAL,
          &record.WORKING_SCOPE, &record.LICENSE_NUM, &record.MONITOR_ORG_NAME, &record.LICENSE_START_DATE,
          &record.LICENSE_END_DATE, &record.STOREHOUSE_ADDRESS}) {
        FUZZ_CHECK(!text->contains(QLatin1Char(' ')), show(*text));
        // The marker is the usual start of /etc/passwd, which one seed names as an external
        // entity. It holds no space, so space removal cannot hide it.
        FUZZ_CHECK(!text->contains(QStringLiteral("root:x:0:0")), show(*text)); // no external entity was read
    }
    // Normalising a second time must change nothing: the seed's 苏（宁）２０１５０００１号 has to arrive here
    // as 苏(宁)20150001号 already.
    FUZZ_CHECK(TSystemInfo::ToHalfWidth(record.LICENSE_NUM) == record.LICENSE_NUM, show(record.LICENSE_NUM));
    FUZZ_CHECK(record.IS_LOGOUT == 0 || record.IS_LOGOUT == 1, QString::number(record.IS_LOGOUT));
    FUZZ_CHECK(record.LOGOUT_DATE.isEmpty() && record.WORKING_MODE.isEmpty() && record.GSP_NUM.isEmpty(),
               show(record.LOGOUT_DATE));
    const QString &stores = record.STOREHOUSE_ADDRESS;
    // The seed lists 甲仓, an empty address and 乙 仓. An empty one kept in the middle would show as
    // "$$$$", and one kept in front as a leading "$$".
    FUZZ_CHECK(!stores.startsWith(QStringLiteral("$$")) && !stores.contains(QStringLiteral("$$$$")), show(stores));
}

// The import's own pass refuses what the element views refuse and reads the same texts;
// the admitted ones map to sound records.
void runUncDocument(const uint8_t *data, size_t size)
{
    // The readers take a path, so the bytes go to disk first; each run overwrites the same
    // document.xml.
    const QString path = FuzzProgram::instance().writeScratch(
        QStringLiteral("document.xml"), QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    std::unique_ptr<UncDocumentReader> reader;
    try {
        reader = LoadImportData(path);
    } catch (const MervantaError &) {
        // Refused as a whole: the import shows its read-failure message.
        bool refused = false;
        // Both ways of reading must agree on refusal. Only UncDocumentError counts as one here;
        // any other exception leaves the target uncaught.
        try {
            UncImportReader again(path);
        } catch (const UncDocumentError &) {
            refused = true;
        }
        FUZZ_CHECK(refused, QStringLiteral("accepted by the import's pass"));
        return;
    }
    // Constructed outside any try block: once the first reader has accepted the document, an
    // exception from either of these two is not tolerated.
    const auto items = std::make_unique<UncImportReader>(path);
    // As the import reads it: a skipped item keeps only its place.
    const auto admitted = std::make_unique<UncImportReader>(path, SkippedByAdmission);
    FUZZ_CHECK(reader && reader->count() >= 0, QString());
    FUZZ_CHECK(items->count() == reader->count(),
               QStringLiteral("%1 against %2").arg(items->count()).arg(reader->count()));
    // Skipped items are counted too, so the skipping reader must report the same total as the
    // others.
    FUZZ_CHECK(admitted->count() == reader->count(), QStringLiteral("%1 skipping").arg(admitted->count()));
    int count = 0;
    try {
        // The three readers advance in step, one item each per round, so position n means the same
        // element in all of them.
        while (reader->next()) {
            ++count;
            // Checked inside the loop, so a reader that never ends is stopped at the first item
            // beyond its own count.
            FUZZ_CHECK(count <= reader->count(), QStringLiteral("%1 of %2").arg(count).arg(reader->count()));
            FUZZ_CHECK(items->next(), QStringLiteral("item %1 missing").arg(count));
            const TXMLForImportCorpDetailType view = reader->current();
            const UncImportItem &item = items->current();
            FUZZ_CHECK(item == ImportedTexts(view), QStringLiteral("texts of item %1 differ").arg(count));
            FUZZ_CHECK(admitted->next(), QStringLiteral("item %1 missing when skipping").arg(count));
            // A skipped item must compare equal to a default-constructed one. That keeps its place
            // in the sequence, and the items after it stay aligned.
            FUZZ_CHECK(admitted->current() == (SkippedByAdmission(item) ? UncImportItem() : item),
                       QStringLiteral("item %1 when skipping").arg(count));
            if (AdmitCorpDetail(item)) {
                THickeyInfo record;
                MapCorpDetail(item, record);
                checkRecord(record);
            }
            // The views the import does not read still answer.
            const auto workers = view.C_c_worker_info_list();
            // At most four workers are read, which bounds the time one input with a long list can
            // take.
            for (int i = 0; i < std::min(workers.count(), 4); ++i)
                (void)workers.item(i).worker_name();
            (void)view.C_c_change_info_list().C_c_change_info().new_corp_name();
        }
    } catch (const MervantaError &) {
        return; // an element read as text held child elements: the run stops with the library's message
    }
    // Reached only when the loop ran to its end; the return above leaves out these totals because
    // an interrupted run has not seen every item.
    FUZZ_CHECK(count == reader->count(), QStringLiteral("%1 of %2").arg(count).arg(reader->count()));
    FUZZ_CHECK(!items->next(), QStringLiteral("more items than %1").arg(count));
    FUZZ_CHECK(!admitted->next(), QStringLiteral("more items than %1 when skipping").arg(count));
}

// Name, licence and extra are pasted in unescaped, so a seed can pass markup such as a CDATA
// section, an entity reference or a child element as the name. The spaces around the address and
// the status and the empty storehouse are there to exercise the clean-up that checkRecord tests.
QByteArray corpDetail(const QByteArray &name, const QByteArray &licence, const QByteArray &extra = {})
{
    return "<CorpDetail><C_c_corp_info><corp_name>" + name +
           "</corp_name><reg_address> 南京市 玄武区 </reg_address>"
           "<corporation_name>张三</corporation_name><working_scope>第二类医疗器械</working_scope></C_c_corp_info>"
           "<S_c_corp_add><monitor_org_id>南京市食品药品监督管理局</monitor_org_id><inst_license_num>" +
           licence +
           "</inst_license_num><inst_date>2015-03-01 10:00:00</inst_date><inst_begin_date>2015-03-01</inst_begin_date>"
           "<inst_end_date>2020-02-28</inst_end_date><status> 4 </status></S_c_corp_add>"
           "<C_c_storehouse_info_list><C_c_storehouse_info><address>甲仓</address></C_c_storehouse_info>"
           "<C_c_storehouse_info><address/></C_c_storehouse_info><C_c_storehouse_info><address>乙 仓"
           "</address></C_c_storehouse_info></C_c_storehouse_info_list>" +
           extra + "</CorpDetail>";
}

QList<QByteArray> uncDocumentSeeds()
{
    const QByteArray utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const QByteArray name = "南京医疗器械有限公司";
    const QByteArray gbkName = QByteArray::fromHex("c4cfbea9d2bdc1c6c6f7d0b5d3d0cfdeb9abcbbe"); // the same in GBK
    // The first entry must stay a usable document: uncPackageSeeds takes first() and packs it into
    // its archives. It pairs an ordinary record with one named "NULL" and one whose licence is
    // "null".
    return {
        utf8 + "<DATA>" + corpDetail(name, "苏（宁）２０１５０００１号") + corpDetail("NULL", "X1") +
            corpDetail("B", "null") + "</DATA>",
        "<?xml version=\"1.0\" encoding=\"GBK\"?><DATA>" + corpDetail(gbkName, "A 1") + "</DATA>",
        "<?xml version=\"1.0\" encoding=\"GB2312\"?><DATA>" + corpDetail("<![CDATA[a&b]]>", "C1") + "</DATA>",
        utf8 + "<DATA/>",
        utf8 + "<DATA><CorpDetail/><CorpDetail><S_c_corp_add/></CorpDetail></DATA>",
        utf8 + "<DATA>" + corpDetail("<b>x</b>", "D1") + "</DATA>",
        utf8 + "<DATA>" +
            corpDetail("E", "E1",
                       "<C_c_worker_info_list><C_c_worker_info><worker_name>李四"
                       "</worker_name></C_c_worker_info></C_c_worker_info_list>") +
            "</DATA>",
        "<?xml version=\"1.0\"?><!DOCTYPE DATA [<!ENTITY x SYSTEM \"file:///etc/passwd\"><!ENTITY y \"yy\">]>"
        "<DATA>" +
            corpDetail("&x;&y;&amp;", "F1") + "</DATA>",
        "<?xml version=\"1.0\"?><!DOCTYPE DATA [<!ENTITY item \"" + corpDetail("I", "I1") + "\">]><DATA>&item;" +
            corpDetail("<![CDATA[c]]><![CDATA[d]]>", "J1") + "</DATA>",
        utf8 + "<DATA xmlns:x=\"urn:x\"><x:CorpDetail/><CorpDetail><x:C_c_corp_info><x:corp_name>K</x:corp_name>"
               "<!-- c --><working_scope>s<?p?></working_scope></x:C_c_corp_info></CorpDetail></DATA>",
        utf8 + "<OTHER>" + corpDetail(name, "G1") + "</OTHER>",
        utf8 + "<DATA>" + corpDetail(name, "H1"), // not well-formed
    };
}

// Every path under the folder (recursive, links not followed), relative to it.
QStringList treeOf(const QString &folder, const QString &skip)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The prefix is compared with the full path, before the folder part is cut off. With
        // root() as the folder, which ends in "/", the scratch package is listed as
        // "scratch/package.unc".
        if (!path.startsWith(skip))
            paths << path.mid(folder.size());
    }
    // QDirIterator promises no order, so the lists are sorted to make two of them comparable.
    paths.sort();
    return paths;
}

void runUncPackage(const uint8_t *data, size_t size)
{
    FuzzProgram &program = FuzzProgram::instance();
    // Written before the first listing is taken, so the package itself appears in both listings
    // and does not count as a change.
    const QString package = program.writeScratch(QStringLiteral("package.unc"),
                                                 QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QString extraction = UncExtractionDir();
    // The temporary folder's root holds the run's lock beside the run's folder.
    const QStringList before = treeOf(program.root(), UncTempRoot());
    // Stays empty when extraction throws. The checks on the folders still run then, so a partly
    // extracted archive is held to the same rules; only the check of the returned path is left
    // out.
    QString document;
    try {
        document = ExtractUncPackage(package);
    } catch (const MervantaError &) {
        // not a readable archive, or damaged data: the import shows the error
    }
    const QStringList after = treeOf(program.root(), UncTempRoot());
    FUZZ_CHECK(after == before, QStringLiteral("outside the extraction folder: ") + after.join(QLatin1Char(' ')));
    // The trailing slash keeps a sibling such as "run10" from passing as part of "run1". If the
    // folder does not exist, the canonical path is empty and the prefix is just "/", but then the
    // loop below has no entries to test.
    const QString canonicalExtraction = QFileInfo(extraction).canonicalFilePath() + QLatin1Char('/');
    QDirIterator it(extraction, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        FUZZ_CHECK(!entry.isSymLink(), entry.filePath());
        FUZZ_CHECK(entry.canonicalFilePath().startsWith(canonicalExtraction), entry.filePath());
    }
    // Whatever the entry was called in the archive, a returned document must lie directly in the
    // extraction folder under this fixed name.
    if (!document.isEmpty())
        FUZZ_CHECK(document == extraction + QStringLiteral("/tmp.xml"), document);
}

// One archive member for zipOf. A name ending in "/" makes a directory and its content is ignored;
// for a symbolic link the content is the link's target.
struct Entry {
    QByteArray name;
    QByteArray content;
    unsigned unixMode = 0; // 0: no Unix attributes
};

// Builds the archive as a file in a temporary folder and returns its bytes. If it cannot be
// created, closed or read back, the result is an empty array, so that seed becomes an empty input.
QByteArray zipOf(const QList<Entry> &entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path() + QStringLiteral("/seed.zip"));
    int error = 0;
    zip_t *archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    for (const Entry &entry : entries) {
        zip_int64_t index;
        if (entry.name.endsWith('/')) {
            index = zip_dir_add(archive, entry.name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip does not copy the buffer (last argument 0) and reads it only in zip_close, so
            // the entries must stay alive and unchanged until then.
            zip_source_t *source =
                zip_source_buffer(archive, entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
            index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // On success the archive owns the source; only after a failed add does it still have
            // to be freed here.
            if (index < 0)
                zip_source_free(source);
        }
        // The Unix mode occupies the upper 16 bits of the attributes: 0100644 is 0x81A4 and is
        // stored as 0x81A40000.
        if (index >= 0 && entry.unixMode)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(entry.unixMode) << 16);
    }
    // The archive is written out here, not while entries are added. A failed zip_close leaves the
    // handle open, so it has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    QFile file(dir.path() + QStringLiteral("/seed.zip"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> uncPackageSeeds()
{
    const QByteArray document = uncDocumentSeeds().first();
    // The archives go from a plain one to several XML candidates, names that point outside the
    // folder, links, and a directory named like the fixed output file. For instance,
    // "a/../../up.xml" resolves to one level above the extraction folder, where the comparison of
    // listings would notice it.
    return {
        zipOf({{"data.xml", document}}),
        zipOf({{"b.xml", document}, {"a.XML", "<DATA/>"}, {"notes.txt", "x", 0100644}}),
        zipOf({{"../escape.xml", document},
               {"/absolute.xml", "x"},
               {"a/../../up.xml", "x"},
               {"..\\windows.xml", "x"},
               {"C:drive.xml", "x"},
               {"ok/./inner.xml", document}}),
        zipOf({{"link.xml", "/etc/passwd", 0120777},
               {"dir/", {}},
               {"dir/link", "../../..", 0120777},
               {"dir/data.xml", document, 0100400}}),
        zipOf({{"tmp.xml/", {}}, {"z.xml", document}}),
        zipOf({{"folder/data.xml", document}}),
    };
}

} // namespace

// The name also selects the folder of committed inputs under fuzz/corpus, so renaming a target
// means moving that folder as well.
const FuzzTarget kUncDocumentTarget{"unc_document", runUncDocument, uncDocumentSeeds};
const FuzzTarget kUncPackageTarget{"unc_package", runUncPackage, uncPackageSeeds};
