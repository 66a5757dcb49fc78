/*
 * Lets the operator choose between the local data file and a shared PostgreSQL database, try the
 * connection, and copy the register in either direction. The test, both copies and save() read the
 * choice through chosen(), so they act on what the controls show now and not on m_stored. The
 * commands check it with refusal() first, while save() leaves the check to
 * DatabaseChoiceRules::Store. Both copies run over a CopyTarget connection of their own with a
 * progress window, and their outcome goes to lblTestResult.
 */
#include "settings/DatabaseChoice.h"

#include "core/Errors.h"
#include "core/FileIdentity.h"
#include "core/Messages.h"
#include "core/PostgresSchema.h"
#include "core/RegisterCopy.h"
#include "core/Share.h"
#include "core/SharedRegister.h"
#include "core/SystemInfo.h"
#include "exchange/ImportProgress.h"
#include "settings/DatabaseChoiceRules.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <memory>

namespace {
// Numbers the connection names: register-copy-target1, then register-copy-target2. Qt keeps
// connections by name, and adding one under a name in use replaces the old one, so the names must
// differ.
int g_connectionCounter = 0;

// A connection of its own to the shared register the operator named, for the copy;
// closed and removed on every path.
class CopyTarget {
public:
    explicit CopyTarget(const QString &connectionText)
        : m_name(QStringLiteral("register-copy-target%1").arg(++g_connectionCounter))
    {
        QString error;
        if (!SharedRegister::Open(connectionText, m_name, &error)) {
            // The destructor does not run for a constructor that throws, so the name is taken out
            // of Qt's list here.
            QSqlDatabase::removeDatabase(m_name);
            throw Refusal(Messages::DatabaseServerUnreachable(error), Messages::FailedCaption());
        }
        // The false keeps Qt from opening the connection again; SharedRegister::Open has already
        // succeeded.
        m_db = QSqlDatabase::database(m_name, false);
    }
    ~CopyTarget()
    {
        m_db.close();
        // Qt wants no QSqlDatabase object left on a connection that is being removed, so the
        // member is emptied before removeDatabase.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    CopyTarget(const CopyTarget &) = delete;
    CopyTarget &operator=(const CopyTarget &) = delete;

    QSqlDatabase &db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// The wait cursor while the server is asked, on every path.
struct WaitCursor {
    // Qt stacks override cursors, so each set needs exactly one restore.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};
} // namespace

DatabaseChoiceGroup::DatabaseChoiceGroup(QWidget *parent) : QGroupBox(QStringLiteral("数据库"), parent)
{
    setObjectName(QStringLiteral("GroupBox4"));
    resize(378, Height);
    rbLocalFile = new QRadioButton(QStringLiteral("本机数据文件 (data.db)"), this);
    rbLocalFile->setObjectName(QStringLiteral("rbLocalFile"));
    rbLocalFile->setGeometry(16, 20, 345, 20);
    rbSharedServer = new QRadioButton(QStringLiteral("共享数据库服务器 (PostgreSQL)"), this);
    rbSharedServer->setObjectName(QStringLiteral("rbSharedServer"));
    rbSharedServer->setGeometry(16, 42, 345, 20);
    auto *kinds = new QButtonGroup(this);
    kinds->addButton(rbLocalFile);
    kinds->addButton(rbSharedServer);

    auto *label = new QLabel(QStringLiteral("连接文本："), this);
    label->setObjectName(QStringLiteral("Label6"));
    label->setGeometry(16, 68, 90, 22);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtConnection = new QLineEdit(this);
    edtConnection->setObjectName(QStringLiteral("edtConnection"));
    edtConnection->setGeometry(112, 68, 249, 22);
    edtConnection->setPlaceholderText(QStringLiteral("service=mervanta"));
    edtConnection->setToolTip(Messages::ConnectionTextTip());
    label->setBuddy(edtConnection);

    btnTestConnection = new QPushButton(QStringLiteral("测试连接"), this);
    btnTestConnection->setObjectName(QStringLiteral("btnTestConnection"));
    btnTestConnection->setGeometry(112, 98, 83, 25);
    btnTestConnection->setAutoDefault(false);
    btnCopyRegister = new QPushButton(QStringLiteral("复制本机数据到此数据库..."), this);
    btnCopyRegister->setObjectName(QStringLiteral("btnCopyRegister"));
    btnCopyRegister->setGeometry(200, 98, 161, 25);
    btnCopyRegister->setAutoDefault(false);

    lblTestResult = new QLabel(this);
    lblTestResult->setObjectName(QStringLiteral("lblTestResult"));
    btnExportRegister = new QPushButton(QStringLiteral("导出到本机数据文件..."), this);
    btnExportRegister->setObjectName(QStringLiteral("btnExportRegister"));
    btnExportRegister->setGeometry(200, 128, 161, 25);
    btnExportRegister->setAutoDefault(false);

    lblTestResult->setGeometry(16, 158, 345, 36);
    lblTestResult->setWordWrap(true);
    lblTestResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lblEffect = new QLabel(DatabaseChoiceRules::EffectText(), this);
    lblEffect->setObjectName(QStringLiteral("lblEffect"));
    lblEffect->setGeometry(16, 198, 345, 36);
    lblEffect->setWordWrap(true);
    lblEffect->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette grey = lblEffect->palette();
    grey.setColor(QPalette::WindowText, grey.color(QPalette::Disabled, QPalette::WindowText));
    lblEffect->setPalette(grey);

    // The two buttons exclude each other, so once one is checked, the toggle of this one reports a
    // switch in either direction.
    connect(rbLocalFile, &QRadioButton::toggled, this, [this] { kindChanged(); });
    connect(btnTestConnection, &QPushButton::clicked, this,
            [this] { RunCommand([this] { btnTestConnectionClick(); }); });
    connect(btnCopyRegister, &QPushButton::clicked, this, [this] { RunCommand([this] { btnCopyRegisterClick(); }); });
    connect(btnExportRegister, &QPushButton::clicked, this,
            [this] { RunCommand([this] { btnExportRegisterClick(); }); });

    m_stored = DatabaseLocationStore::stored();
    showLocation(m_stored);
}

void DatabaseChoiceGroup::showLocation(const DatabaseLocation &location)
{
    (location.shared() ? rbSharedServer : rbLocalFile)->setChecked(true);
    edtConnection->setText(location.connectionText);
    edtConnection->setCursorPosition(0);
    // Called directly because setChecked may not send the signal: both buttons start unchecked, so
    // a stored shared location checks rbSharedServer while rbLocalFile never toggles.
    kindChanged();
}

void DatabaseChoiceGroup::kindChanged()
{
    // The disabled edit keeps its text, so switching to the local file and back loses nothing.
    const bool shared = rbSharedServer->isChecked();
    for (QWidget *control : {static_cast<QWidget *>(edtConnection), static_cast<QWidget *>(btnTestConnection),
                             static_cast<QWidget *>(btnCopyRegister), static_cast<QWidget *>(btnExportRegister)})
        control->setEnabled(shared);
}

DatabaseLocation DatabaseChoiceGroup::chosen() const
{
    // Text left over in the disabled edit plays no part in a local choice.
    if (!rbSharedServer->isChecked())
        return DatabaseLocation::localFile();
    return DatabaseLocation::sharedServer(edtConnection->text().trimmed());
}

bool DatabaseChoiceGroup::changed() const
{
    return chosen() != m_stored;
}

QString DatabaseChoiceGroup::refusal() const
{
    return DatabaseChoiceRules::Refusal(chosen());
}

bool DatabaseChoiceGroup::save()
{
    // An unchanged choice leaves here without being checked, written or announced.
    if (!changed())
        return false;
    const DatabaseLocation location = chosen();
    DatabaseChoiceRules::Store(location);
    // Reached only when Store has not thrown, so m_stored keeps matching what is stored, and a
    // second save() without an edit finds nothing changed.
    m_stored = location;
    Share().ShowInfo(DatabaseChoiceRules::ChangedText(), Messages::NoticeCaption());
    return true;
}

void DatabaseChoiceGroup::showResult(bool good, const QString &text)
{
    QPalette colours = lblTestResult->palette();
    colours.setColor(QPalette::WindowText, good ? QColor(0x00, 0x66, 0x00) : QColor(0xb0, 0x00, 0x00));
    lblTestResult->setPalette(colours);
    lblTestResult->setText(text);
    // The label is fixed at 345 by 36 pixels, so a long server message may be cut off; the tooltip
    // carries all of it.
    lblTestResult->setToolTip(text);
}

void DatabaseChoiceGroup::btnTestConnectionClick()
{
    if (const QString refused = refusal(); !refused.isEmpty()) {
        showResult(false, refused);
        return;
    }
    showResult(true, Messages::Connecting());
    // An ordinary update would wait for the event loop to run again; repaint() draws the notice
    // before the test begins.
    lblTestResult->repaint();
    QString result;
    bool connected = false;
    {
        const WaitCursor wait;
        // The result text is used either way: as it stands after a success, inside
        // ConnectionFailed after a failure.
        connected = SharedRegister::TestConnection(chosen().connectionText, &result);
    }
    showResult(connected, connected ? result : Messages::ConnectionFailed(result));
}

void DatabaseChoiceGroup::btnCopyRegisterClick()
{
    // No return follows AbortWithMessage here or below; the handler relies on that call to leave
    // it.
    if (const QString refused = refusal(); !refused.isEmpty())
        Share().AbortWithMessage(refused, Messages::FailedCaption());
    const QString dataFile = SystemInfo().DataFileName();
    if (!QFileInfo::exists(dataFile))
        Share().AbortWithMessage(Messages::LocalFileMissing(QDir::toNativeSeparators(dataFile)),
                                 Messages::FailedCaption());
    if (!Share().Confirm(Messages::CopyQuestion(QDir::toNativeSeparators(dataFile)), Messages::ConfirmCaption(), true))
        return;

    // Empty until Copy has delivered its counts. If it is still empty after the block, the
    // CopyAborted notice is shown.
    std::optional<RegisterCopy::Counts> copied;
    TellRefusals([&] {
        // Declared outside the inner block so that the connection outlives the wait cursor. The
        // progress window is declared later and is therefore destroyed before the connection
        // closes.
        std::unique_ptr<CopyTarget> target;
        {
            const WaitCursor wait;
            target = std::make_unique<CopyTarget>(chosen().connectionText);
            // An empty database gets the register first; the copy then fills it.
            if (!SharedRegister::Exists(target->db()))
                PostgresSchema::Create(target->db());
        }
        auto progress = std::make_unique<TfrmImportProgress>(window());
        progress->ShowProgress();
        copied = RegisterCopy::Copy(dataFile, target->db(), *progress);
    });
    if (!copied) {
        showResult(false, Messages::CopyAborted());
        Share().ShowInfo(Messages::CopyAborted(), Messages::NoticeCaption());
        return;
    }
    const QString done = Messages::Copied(RegisterCopy::SummaryText(*copied));
    showResult(true, done);
    Share().ShowInfo(done, Messages::NoticeCaption());
}

void DatabaseChoiceGroup::btnExportRegisterClick()
{
    if (const QString refused = refusal(); !refused.isEmpty())
        Share().AbortWithMessage(refused, Messages::FailedCaption());
    const QString file =
        Share().SaveFileName(Messages::ExportCaption(), Messages::BackupFilter(), QStringLiteral("data.db"));
    if (file.isEmpty())
        return;
    // The program's own data file is never written over by an export.
    if (SameFile(file, SystemInfo().DataFileName()))
        Share().AbortWithMessage(Messages::OwnDataFileNotWritten(QDir::toNativeSeparators(file)));
    RegisterCopy::Counts exported;
    TellRefusals([&] {
        std::unique_ptr<CopyTarget> source;
        {
            const WaitCursor wait;
            // Here the server is the side that is read, so unlike the copy no schema is created in
            // it.
            source = std::make_unique<CopyTarget>(chosen().connectionText);
        }
        auto progress = std::make_unique<TfrmImportProgress>(window());
        progress->ShowProgress();
        exported = RegisterCopy::Export(source->db(), file, *progress);
    });
    const QString done = Messages::Exported(QDir::toNativeSeparators(file), RegisterCopy::SummaryText(exported));
    showResult(true, done);
    Share().ShowInfo(done, Messages::NoticeCaption());
}
