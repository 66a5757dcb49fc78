#include "upload/SendToBureau.h"

#include "core/Dm.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Progress.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportProgress.h"
#include "register/Main.h"
#include "settings/Option.h"
#include "upload/UploadDocument.h"
#include "upload/UploadPackage.h"

#include <QAction>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// A plain Yes/No question without an icon, Yes being the default button.
bool Ask(const QString &text, const QString &caption)
{
    return Share().ShowMessageBox(text, caption, mb::YesNo) == mb::IdYes;
}

class Transaction {
public:
    explicit Transaction(QSqlDatabase &db) : m_db(db)
    {
        if (!m_db.transaction())
            throw DatabaseError(m_db.lastError().text());
    }
    ~Transaction()
    {
        if (!m_committed)
            m_db.rollback();
    }
    void commit()
    {
        if (!m_db.commit())
            throw DatabaseError(m_db.lastError().text());
        m_committed = true;
    }

private:
    QSqlDatabase &m_db;
    bool m_committed = false;
};

} // namespace

std::vector<LicenseRow> ReadPendingRecords()
{
    QSqlQuery &query = Dm().adoqryTmp();
    std::vector<LicenseRow> rows;
    if (Share().OpenQuery(query, QStringLiteral("select * from S_license where Status=0"))) {
        const QSqlRecord record = query.record();
        int fields[std::size_t(LicenseColumn::Count)];
        for (std::size_t c = 0; c < std::size_t(LicenseColumn::Count); ++c)
            fields[c] = record.indexOf(LicenseColumnName(LicenseColumn(c)));
        while (query.next()) {
            LicenseRow &row = rows.emplace_back();
            for (std::size_t c = 0; c < std::size_t(LicenseColumn::Count); ++c) {
                if (fields[c] < 0)
                    continue;
                const QVariant value = query.value(fields[c]);
                if (!value.isNull())
                    row.values[c] = value.toString();
            }
        }
    }
    query.finish();
    return rows;
}

namespace {
// MarkRecordsUploaded; a database error is told as a failed marking.
void MarkSent(const std::vector<LicenseRow> &rows)
{
    try {
        MarkRecordsUploaded(rows);
    } catch (const DatabaseError &error) {
        throw MervantaError(QStringLiteral("标记上传状态失败：") + error.text());
    }
}
} // namespace

int MarkRecordsUploaded(const std::vector<LicenseRow> &sent)
{
    QSqlDatabase &db = Dm().adoConn();
    Transaction transaction(db);
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral(
            "update S_license set Status=1 where Status=0 and ID=? and LAST_UPDATE_TIME IS ?")))
        throw DatabaseError(query.lastError().text());
    int marked = 0;
    for (const LicenseRow &row : sent) {
        query.bindValue(0, row.value(LicenseColumn::ID));
        const QString &time = row.value(LicenseColumn::LAST_UPDATE_TIME);
        query.bindValue(1, time.isNull() ? QVariant() : QVariant(time));
        if (!query.exec())
            throw DatabaseError(query.lastError().text());
        marked += query.numRowsAffected();
    }
    query.finish();
    transaction.commit();
    return marked;
}

SendToBureauRun::SendToBureauRun(TfrmMain &main) : m_main(main)
{
    newProgress = [&main]() -> std::unique_ptr<Progress> {
        auto window = std::make_unique<TfrmImportProgress>(&main);
        window->ShowProgress();
        return window;
    };
}

void SendToBureauRun::execute()
{
    const QString zoneCode = SystemInfo().GetZoneCode();
    if (zoneCode.isEmpty()) {
        Share().ShowWarning(QStringLiteral("必须先设置地区！"), QStringLiteral("失败"));
        Share().ShowOptions<TfrmOption>();
        return;
    }
    // The code names the package file: nothing but a region code may go into that name.
    if (!IsRegionCode(zoneCode))
        Share().AbortWithMessage(QStringLiteral("地区代码无效，请在参数设置中重新选择地区！"), QStringLiteral("失败"));
    const std::vector<LicenseRow> rows = ReadPendingRecords();
    if (rows.empty()) {
        Share().ShowInfo(QStringLiteral("没有需要上传的记录！"), QStringLiteral("提示"));
        return;
    }
    m_main.runWithActionDisabled(m_main.actSendToNelvor, [this, &rows] {
        std::unique_ptr<Progress> progress = newProgress();
        progress->setCounterVisible(false);
        progress->setGaugeVisible(false);
        send(*progress, rows);
    });
}

void SendToBureauRun::send(Progress &progress, const std::vector<LicenseRow> &rows)
{
    const QString preparing = QStringLiteral("正在整理数据，请稍候...");
    progress.setTitle(preparing);
    progress.appendLine(preparing);

    const QString dataXml = SystemInfo().AppDir() + QStringLiteral("data.xml");
    SaveUploadDocument(dataXml, SystemInfo().GetZoneCode(), rows);
    // A failed packing stops here: nothing to offer, nothing marked, data.xml kept.
    QString reason;
    const QString package = ZipUploadPackage(dataXml, &reason);
    if (package.isEmpty())
        throw MervantaError(QStringLiteral("生成上报文件失败：%1").arg(reason));
    progress.appendLine(QStringLiteral("整理数据完成，共有%1条记录在文件%2中。").arg(rows.size()).arg(package));

    // Each box below comes after the memo line it follows on screen.
    progress.flush();
    if (Ask(QStringLiteral("已生成上报文件%1，是否立即上报？").arg(package), QStringLiteral("文件生成提示"))) {
        if (!UploadProtocol::ToGbk(package))
            Share().AbortWithMessage(UploadProtocol::UnsendablePathText(package), QStringLiteral("失败"));
        UploadProtocol protocol(progress, UploadTimeouts());
        if (!protocol.CheckNetwork()) {
            progress.flush();
            Share().AbortWithMessage(QStringLiteral("无法连接到服务器！"), QStringLiteral("失败"));
        }
        progress.appendLine(QStringLiteral("整理数据完成，开始上传..."));
        const bool accepted = protocol.UploadPackage(package);
        progress.flush();
        if (accepted) {
            MarkSent(rows);
            Share().ShowInfo(QStringLiteral("上传成功！"), QStringLiteral("提示"));
            reloadList();
        } else {
            Share().ShowWarning(QStringLiteral("上传失败，请稍后重试！"), QStringLiteral("失败"));
        }
    } else if (Ask(QStringLiteral("是否修改上传标记？"), QStringLiteral("更新数据"))) {
        MarkSent(rows);
        reloadList();
    }
}

// Reloads the record list with the grid's display suspended, resumed also when the
// reload fails.
void SendToBureauRun::reloadList()
{
    struct Suspended {
        TfrmMain &main;
        explicit Suspended(TfrmMain &m) : main(m) { main.setListUpdatesEnabled(false); }
        ~Suspended() { main.setListUpdatesEnabled(true); }
    } suspended(m_main);
    m_main.ReloadList();
}

void SendToBureauCommand(TfrmMain &main)
{
    SendToBureauRun(main).execute();
}
