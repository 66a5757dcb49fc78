#include "upload/SendToBureau.h"

#include "core/Dm.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Progress.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportProgress.h"
#include "register/CommandHost.h"
#include "settings/Option.h"
#include "upload/UploadDocument.h"
#include "upload/UploadPackage.h"

namespace {

// A plain Yes/No question without an icon; with yesIsDefault false, No is the default
// button (Enter answers No).
bool Ask(const QString &text, const QString &caption, bool yesIsDefault = true)
{
    return Share().ShowMessageBox(text, caption, mb::YesNo | (yesIsDefault ? 0u : mb::DefButton2)) == mb::IdYes;
}

// The store's mark of the uploaded records, on a connection opened anew when the send's own ended while it
// posted; a database error is told as a failed marking.
void MarkSent(const std::vector<SentRecord> &sent)
{
    try {
        ReconnectBeforeCommand();
        Dm().store().MarkUploaded(sent);
    } catch (const DatabaseError &error) {
        throw MervantaError(QStringLiteral("标记上传状态失败：") + error.text());
    }
}
} // namespace

SendToBureauRun::SendToBureauRun(CommandHost &host) : m_host(host)
{
    newProgress = [&host]() -> std::unique_ptr<Progress> {
        auto window = std::make_unique<TfrmImportProgress>(host.commandParent());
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
    // A role that may only read is told before anything is made or asked.
    if (!Dm().store().MaySend())
        Share().AbortWithMessage(QStringLiteral("没有写入权限。"), QStringLiteral("失败"));
    // Held until the sent records are marked: a second operator's send makes no package.
    const std::unique_ptr<SendLock> sending = Dm().store().takeSendLock();
    if (!sending->held())
        Share().AbortWithMessage(QStringLiteral("另一位操作员正在上报，请稍后再试。"), QStringLiteral("提示"));
    const std::unique_ptr<PendingRecords> pending = Dm().store().pendingRecords();
    if (pending->empty()) {
        Share().ShowInfo(QStringLiteral("没有需要上传的记录！"), QStringLiteral("提示"));
        return;
    }
    std::unique_ptr<Progress> progress = newProgress();
    progress->setCounterVisible(false);
    progress->setGaugeVisible(false);
    send(*progress, *pending, *sending);
}

void SendToBureauRun::send(Progress &progress, PendingRecords &pending, SendLock &sending)
{
    const QString preparing = QStringLiteral("正在整理数据，请稍候...");
    progress.setTitle(preparing);
    progress.appendLine(preparing);

    // The records go into data.xml as they are read; what marking them needs is kept.
    const QString dataXml = SystemInfo().AppDir() + QStringLiteral("data.xml");
    std::vector<SentRecord> sent;
    SaveUploadDocument(dataXml, SystemInfo().GetZoneCode(), [&](LicenseRow &row) {
        if (!pending.next(row))
            return false;
        sent.push_back({row.value(LicenseColumn::ID), row.value(LicenseColumn::LAST_UPDATE_TIME)});
        return true;
    });
    // A failed packing stops here: nothing to offer, nothing marked, data.xml kept.
    QString reason;
    const QString package = ZipUploadPackage(dataXml, &reason);
    if (package.isEmpty())
        throw MervantaError(QStringLiteral("生成上报文件失败：%1").arg(reason));
    progress.appendLine(QStringLiteral("整理数据完成，共有%1条记录在文件%2中。").arg(sent.size()).arg(package));

    // Each box below comes after the memo line it follows on screen.
    progress.flush();
    using UploadHistory::Outcome;
    if (Ask(QStringLiteral("已生成上报文件%1，是否立即上报？").arg(package), QStringLiteral("文件生成提示"))) {
        // The send still holds the office's lease (its renewal may have failed for long).
        if (!sending.renew()) {
            recordRun(package, sent, Outcome::NotSent, QStringLiteral("另一位操作员正在上报"));
            Share().AbortWithMessage(QStringLiteral("另一位操作员正在上报，请稍后再试。"), QStringLiteral("提示"));
        }
        if (!UploadProtocol::ToGbk(package)) {
            recordRun(package, sent, Outcome::NotSent, QStringLiteral("路径含 GBK 无法表示的字符"));
            Share().AbortWithMessage(UploadProtocol::UnsendablePathText(package), QStringLiteral("失败"));
        }
        UploadProtocol protocol(progress, UploadTimeouts());
        if (!protocol.CheckNetwork()) {
            progress.flush();
            recordRun(package, sent, Outcome::NotSent, QStringLiteral("无法连接到服务器"));
            Share().AbortWithMessage(QStringLiteral("无法连接到服务器！"), QStringLiteral("失败"));
        }
        progress.appendLine(QStringLiteral("整理数据完成，开始上传..."));
        const bool accepted = protocol.UploadPackage(package);
        progress.flush();
        if (accepted) {
            recordRun(package, sent, Outcome::Accepted);
            MarkSent(sent);
            Share().ShowInfo(QStringLiteral("上传成功！"), QStringLiteral("提示"));
            reloadList();
        } else {
            const auto [outcome, detail] = UploadFailureOutcome(protocol);
            recordRun(package, sent, outcome, detail);
            Share().ShowWarning(UploadFailureText(protocol), QStringLiteral("失败"));
        }
    } else if (Ask(QStringLiteral("是否修改上传标记？"), QStringLiteral("更新数据"), false)) {
        // Marks records that were not sent: only on a deliberate Yes.
        recordRun(package, sent, Outcome::MarkedWithoutSending);
        MarkSent(sent);
        reloadList();
    } else {
        recordRun(package, sent, Outcome::NotSent, QStringLiteral("操作员选择不上报"));
    }
}

void SendToBureauRun::recordRun(const QString &package, const std::vector<SentRecord> &sent,
                                UploadHistory::Outcome outcome, const QString &detail)
{
    UploadHistory::Run run;
    run.packagePath = package;
    run.runTime = Share().NowText();
    run.outcome = outcome;
    run.detail = detail;
    try {
        // The run is written down also when the send's connection ended while it posted.
        ReconnectBeforeCommand();
        UploadHistory::RecordRun(Dm().store(), run, sent);
    } catch (const DatabaseError &error) {
        throw MervantaError(QStringLiteral("记录上报历史失败：") + error.text());
    }
}

std::pair<UploadHistory::Outcome, QString> UploadFailureOutcome(const UploadProtocol &protocol)
{
    using UploadHistory::Outcome;
    switch (protocol.lastFailure()) {
    case UploadProtocol::Failure::Refused:
    case UploadProtocol::Failure::HttpStatus: return {Outcome::Refused, protocol.lastAnswerStatus()};
    case UploadProtocol::Failure::Aborted: return {Outcome::NotSent, QStringLiteral("操作员中止")};
    case UploadProtocol::Failure::TimedOut: return {Outcome::NotSent, QStringLiteral("等待超时")};
    case UploadProtocol::Failure::HeadersTooLarge: return {Outcome::NotSent, QStringLiteral("服务器应答过长")};
    case UploadProtocol::Failure::Malformed: return {Outcome::NotSent, QStringLiteral("服务器应答格式错误")};
    case UploadProtocol::Failure::Network:
    case UploadProtocol::Failure::None: break;
    }
    return {Outcome::NotSent, QStringLiteral("网络错误")};
}

QString UploadFailureText(const UploadProtocol &protocol)
{
    QString reason;
    switch (protocol.lastFailure()) {
    case UploadProtocol::Failure::Refused:
    case UploadProtocol::Failure::HttpStatus:
        reason = QStringLiteral("国家局服务器拒收了上报包，其应答为：") + protocol.lastAnswerStatus();
        break;
    case UploadProtocol::Failure::Network:
        reason = QStringLiteral("网络连接失败：") + protocol.lastNetworkError();
        break;
    case UploadProtocol::Failure::TimedOut: reason = QStringLiteral("等待国家局服务器应答超时。"); break;
    case UploadProtocol::Failure::HeadersTooLarge: reason = QStringLiteral("国家局服务器的应答过长。"); break;
    case UploadProtocol::Failure::Malformed: reason = QStringLiteral("国家局服务器的应答格式错误。"); break;
    case UploadProtocol::Failure::Aborted: reason = QStringLiteral("操作员中止了上传。"); break;
    case UploadProtocol::Failure::None: break;
    }
    const QString first = QStringLiteral("上传失败，请稍后重试！");
    return reason.isEmpty() ? first : first + QStringLiteral("\r\n") + reason;
}

// Reloads the record list with the grid's display suspended, resumed also when the
// reload fails.
void SendToBureauRun::reloadList()
{
    const ListUpdatesPaused paused(m_host);
    m_host.ReloadList();
}

void SendToBureauCommand(CommandHost &host)
{
    SendToBureauRun(host).execute();
}
