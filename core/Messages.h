/*
 * Builds the Chinese texts shown to the operator, so that wording is kept apart from the code that
 * decides when to show it. The functions hold no state and can be called in any order;
 * ReadOnlyWriteRefused is the one built from two others. Fixed text is a QStringLiteral, and
 * parameters go in through QString::arg or are joined on with +. Many results are parts rather
 * than whole messages: a text opening with a line break is a tail, one ending in a colon waits for
 * more, and a short phrase without a full stop fits the reason slot of another message. Several
 * texts also promise something, such as unchanged data, that the caller must have made true first.
 */
#pragma once

#include <QString>

// What the program says to the operator, one named message each: the texts of message boxes
// and their captions, refusals and error texts, progress and memo lines, status texts and
// tooltips. A text with parameters takes them typed, in the order of its %1, %2, ...
// What names a form's own parts (its window title, actions, buttons, labels, column titles,
// the items of its lists) stays with the code that builds the form, as do the texts of field
// values (是/否, 已上传) and formats.
namespace Messages {

// Captions of the message boxes.
inline QString FailedCaption()
{
    return QStringLiteral("失败");
}
inline QString ConfirmCaption()
{
    return QStringLiteral("确认");
}
inline QString ErrorCaption()
{
    return QStringLiteral("错误");
}
inline QString NoticeCaption()
{
    return QStringLiteral("提示");
}
inline QString PackageMadeCaption()
{
    return QStringLiteral("文件生成提示");
}
inline QString UpdateDataCaption()
{
    return QStringLiteral("更新数据");
}

// The data directory, the program's settings, the database server, copying to a shared register.
inline QString DataDirectoryNotMade(const QString &directory)
{
    return QStringLiteral("无法建立数据目录 %1").arg(directory);
}
inline QString DataFileNotMade(const QString &directory, const QString &file, const QString &reason)
{
    // One arg call with several strings fills the markers in a single pass. A directory whose name
    // contains "%2" is therefore shown as it is, and does not swallow the file name.
    return QStringLiteral("无法在数据目录 %1 建立数据文件 %2：%3").arg(directory, file, reason);
}
// Both parameters are strings, so swapping them still compiles: file is the settings file that now
// holds new contents, keptAs is where the unreadable old one can be found.
inline QString SettingsFileReplaced(const QString &file, const QString &keptAs)
{
    return QStringLiteral("程序的设置文件 %1 无法读取，已换成新的设置文件；原来的文件保留为 %2。").arg(file, keptAs);
}
inline QString SettingsNotSaved(const QString &file, const QString &reason)
{
    // The reason comes after the line break, so a whole sentence from the system fits there as
    // well as a short phrase.
    return QStringLiteral("无法保存程序目录的设置：%1\r\n%2").arg(file, reason);
}
// Has no full stop, so it can stand as the reason inside another message, for example at the end
// of SettingsNotSaved.
inline QString WriteFailedReason()
{
    return QStringLiteral("写入失败");
}
inline QString OwnDataFileNotImported(const QString &file)
{
    return QStringLiteral("不能导入本程序的数据文件 %1！\r\n请另选要导入的文件。").arg(file);
}
inline QString OwnDataFileNotWritten(const QString &file)
{
    return QStringLiteral("不能写入本程序的数据文件 %1！\r\n请另选一个文件名。").arg(file);
}
inline QString SelectedChangedByOthers(qint64 count)
{
    return QStringLiteral("选定的许可证中有 %1 条在您打开后已被其他操作员修改。").arg(count);
}
inline QString ChangedByOthers()
{
    return QStringLiteral("该许可证在您打开后已被其他操作员修改。");
}
inline QString CreateRegisterQuestion()
{
    return QStringLiteral("该数据库中还没有许可证登记簿，是否现在创建？");
}
// The advice, to start the program once on the local file and then copy, fits a file version below
// programVersion. Nothing here compares the two, so the caller must have done so.
inline QString CopySourceVersion(const QString &file, qint64 version, qint64 programVersion)
{
    return QStringLiteral("本机数据文件 %1 的版本为 %2，本程序的版本为 %3：请先用本机数据文件启动一次本程序，再复制。")
        .arg(file)
        .arg(version)
        .arg(programVersion);
}
// The difference stands in brackets inside the sentence, so it should be a phrase without a full
// stop, as the Schema functions and the Register...Reason functions return. The text also states
// that nothing was copied, which must be true when it is shown.
inline QString CopySourceNotRegister(const QString &file, const QString &difference)
{
    return QStringLiteral("本机数据文件 %1 不是本程序的登记簿（%2），没有复制任何数据。").arg(file, difference);
}
// Shaped as one entry for the numbers list of CopyDuplicateNumbers: a number held by two records
// ends in "（2 条）".
inline QString CopyDuplicateNumber(const QString &forms, qint64 count)
{
    return QStringLiteral("%1（%2 条）").arg(forms).arg(count);
}
// The text has no separator between numbers and more. Pass CopyMoreNumbers when the list was cut
// short, as it opens with 等 and reads on directly, or an empty text when every number is listed.
inline QString CopyDuplicateNumbers(const QString &file, const QString &numbers, const QString &more)
{
    // Adjacent literals are joined at compile time, so the "%" that ends one piece and the "3"
    // that opens the next form the marker %3. Putting anything between them would lose the place
    // of more.
    return QStringLiteral(
               "本机数据文件 %1 "
               "中有许可证号相同的记录：%2%"
               "3。\r\n共享数据库中许可证号不能重复；请先在本机删除或改正重复的记录，再复制。没有复制任何数据。")
        .arg(file, numbers, more);
}
// In Chinese, 等 12 个号码 after a list gives the size of the whole list, so count should include the
// numbers already named and not just the rest.
inline QString CopyMoreNumbers(qint64 count)
{
    return QStringLiteral("等 %1 个号码").arg(count);
}
inline QString CopyingTitle()
{
    return QStringLiteral("正在复制，请稍候...");
}
inline QString CopyTargetNotEmpty(qint64 licences, qint64 recycled, qint64 runs)
{
    // Each arg call fills the lowest marker still left, so the order of the calls decides which
    // count lands where: 3, 0 and 1 read as 3 licences, 0 in the recycle bin and 1 upload run.
    return QStringLiteral("该共享数据库中的登记簿不是空的（许可证 %1 条，回收站 %2 条，上报批次 %3 "
                          "次）。\r\n本机数据只能复制到空的登记簿，没有复制任何数据。")
        .arg(licences)
        .arg(recycled)
        .arg(runs);
}
inline QString CopyTableLine(const QString &table, qint64 count)
{
    return QStringLiteral("%1：%2 条").arg(table).arg(count);
}
inline QString CopyCounter(qint64 position, qint64 total)
{
    return QStringLiteral("已复制 %1 / %2 条").arg(position).arg(total);
}
inline QString CopyCountsDiffer(const QString &found, const QString &local)
{
    // The counts are taken after copying, yet the text says that nothing was copied. It is true
    // only once the copied rows have been rolled back.
    return QStringLiteral("复制后共享数据库中的记录数与本机数据文件不符（%1；本机：%2），没有复制任何数据。")
        .arg(found, local);
}
// Uses a space where CopyTableLine has a colon, so several counts can stand in one sentence, as in
// CopyCountsDiffer, which sets a colon of its own before the local counts.
inline QString CopyTableCount(const QString &table, qint64 count)
{
    return QStringLiteral("%1 %2 条").arg(table).arg(count);
}
inline QString ServerWaitAborted()
{
    // 08006 is the SQLSTATE for a connection failure. With it in the text, an error worded by the
    // program carries the same code as a broken connection reported by PostgreSQL;
    // ServerWaitTimedOut does likewise.
    return QStringLiteral("已按“中止”停止等待数据库服务器的应答，此连接已断开(08006)");
}
inline QString ServerWaitTimedOut(qint64 seconds)
{
    return QStringLiteral("等待数据库服务器的应答超过 %1 秒，此连接已断开(08006)").arg(seconds);
}
inline QString DatabaseServerUnreachable(const QString &detail)
{
    // The detail is joined on and not passed through arg, so percent signs in a driver's message
    // stay as they are.
    return QStringLiteral("无法连接数据库服务器：") + detail;
}
inline QString LocalFileUnreadable(const QString &detail)
{
    return QStringLiteral("无法读取本机数据文件：") + detail;
}

// A failed statement as the operator reads it: what failed and what to do.
inline QString DatabaseBusy()
{
    return QStringLiteral("数据库正忙，请稍后重试。");
}
inline QString DataFileDamaged()
{
    return QStringLiteral("数据文件已损坏，请从备份恢复。");
}
inline QString SaveFailedDiskFull()
{
    return QStringLiteral("保存失败：磁盘空间不足，请腾出磁盘空间后重试。");
}
inline QString SaveFailedNotWritable()
{
    return QStringLiteral("保存失败：数据文件不能写入，请检查数据文件及其目录的权限。");
}
inline QString SaveFailedDiskError()
{
    return QStringLiteral("保存失败：读写磁盘出错，请检查磁盘后重试。");
}
inline QString SaveFailedConstraint()
{
    return QStringLiteral("保存失败：数据不符合数据库的要求，请检查输入的内容。");
}
inline QString DataFileNotOpened()
{
    return QStringLiteral("无法打开数据文件，请检查它是否存在、能否读写。");
}
inline QString DatabaseOperationFailed()
{
    return QStringLiteral("数据库操作失败，请稍后重试。");
}
inline QString NoWritePermission()
{
    return QStringLiteral("没有写入权限。");
}
// Promises both that saved data is unaffected and that the next operation connects again. The
// wording has to change if the connection code stops doing either.
inline QString ServerConnectionLost()
{
    return QStringLiteral(
        "与数据库服务器的连接已中断，本次操作未完成（已保存的内容不受影响），下一次操作时将重新连接。");
}
inline QString ServerStatementTimedOut()
{
    return QStringLiteral("数据库服务器未能在限定时间内完成本次操作，操作未完成（已保存的内容不受影响），请稍后重试。");
}
// Sends the operator to the database administrator, because the shortage is on the server.
// SaveFailedDiskFull asks the operator to free space on their own disk, which would not help here.
inline QString SaveFailedServerResources()
{
    return QStringLiteral("保存失败：数据库服务器的磁盘空间或内存不足，请联系数据库管理员。");
}

// The start: the data file, a data file carried over from a former directory, the register
// on the server and its version; the log.
inline QString DataFileNotFound(const QString &file)
{
    return QStringLiteral("未找到配置文件 %1,系统将退出!").arg(file);
}
inline QString OldDataFileInUse(const QString &file)
{
    return QStringLiteral("您以前安装过本程序，且以前本程序运行时所需要的文件正在使用中，\r\n"
                          "请关闭它，重新运行本程序。\r\n\r\n正在使用的文件名为：\r\n") +
           file;
}
// Says that the old file was left as it is and that this run uses the current directory's data, so
// it suits a start that carries on. CarryOverFailed, in contrast, asks the operator to run the
// program again.
inline QString OldDataFileNotUsable(const QString &file, const QString &reason)
{
    return QStringLiteral("以前安装目录中的数据文件 %1 不是本程序可以使用的登记簿（%2），"
                          "已保留原样；本次使用当前目录的数据。")
        .arg(file, reason);
}
inline QString CarryOverFailed(const QString &file)
{
    return QStringLiteral("您以前安装过本程序，现在还原以前数据时出错，\r\n原因可能是您打开了本程序目录下的 ") + file +
           QStringLiteral(" 文件。\r\n如果打开了，请关闭它，重新运行本程序；\r\n"
                          "如果未打开，请检查磁盘是否可写，以及磁盘容量是否足够。");
}
// The count belongs to current, the file about to be replaced, and not to oldFile, the one brought
// in. The text says the backup has been made, so it should be built only after the copy exists.
inline QString DataFileKeptBeforeCarryOver(const QString &oldFile, const QString &current, qint64 records,
                                           const QString &backup)
{
    return QStringLiteral("迁移以前安装目录的数据文件 %1 之前，原数据文件 %2（%3 条记录）已备份为 %4")
        .arg(oldFile, current)
        .arg(records)
        .arg(backup);
}
inline QString DataFileNotRegister(const QString &file, const QString &difference)
{
    return QStringLiteral("数据文件 %1 不是本程序的登记簿（%2），数据文件未作任何改动。").arg(file, difference);
}
// Opens with a line break because it is a tail for another message about the data file. With no
// companion files it should be left out, since an empty list would leave a sentence naming
// nothing.
inline QString DataFileCompanions(const QString &companions)
{
    return QStringLiteral("\r\n数据文件旁有 %1：如果数据文件是从备份或别处还原的，它们是以前的数据文件留下的，"
                          "请把它们移到别处后再启动本程序。")
        .arg(companions);
}
// Both versions are plain numbers, so a swap compiles: first the file's, then the program's. With
// 3 and 5 the text says that version 3 must first be upgraded to version 5.
inline QString ReadOnlyDataFileTooOld(const QString &file, qint64 version, qint64 programVersion)
{
    return QStringLiteral("数据文件 %1 是只读的，它的版本 %2 须先升级到版本 %3 才能使用。\r\n"
                          "请让数据文件可以写入后再启动本程序；数据文件未作任何改动。")
        .arg(file)
        .arg(version)
        .arg(programVersion);
}
inline QString DataFileViewOnly()
{
    return QStringLiteral("数据文件是只读的，只能查看。");
}
// Joins NoWritePermission and DataFileViewOnly on two lines, so a change to the wording of either
// also changes this message.
inline QString ReadOnlyWriteRefused()
{
    return NoWritePermission() + QStringLiteral("\r\n") + DataFileViewOnly();
}
inline QString DataFileTooNew(qint64 version, qint64 programVersion)
{
    return QStringLiteral("数据文件的版本为 %1，比本程序所能识别的版本 %2 新。\r\n"
                          "请使用更新版本的程序打开它；数据文件未作任何改动。")
        .arg(version)
        .arg(programVersion);
}
inline QString DataFileUpgradeFailed(qint64 version, qint64 programVersion)
{
    return QStringLiteral("数据文件从版本 %1 升级到版本 %2 失败，数据文件未作改动。").arg(version).arg(programVersion);
}
// A tail for an upgrade message such as DataFileUpgradeFailed. Add it only when a backup was made,
// or the label stands there with no path.
inline QString UpgradeBackupLine(const QString &backup)
{
    return QStringLiteral("\r\n升级前的备份：%1").arg(backup);
}
// States that the database is unchanged, so a creation that failed halfway must have been undone
// before this is shown.
inline QString RegisterNotCreated(const QString &detail)
{
    return QStringLiteral("创建许可证登记簿失败，数据库未作改动。\r\n") + detail;
}
inline QString RegisterTooNew(qint64 version, qint64 programVersion)
{
    return QStringLiteral("数据库中登记簿的版本为 %1，比本程序所能识别的版本 %2 新。\r\n"
                          "请使用更新版本的程序打开它；数据库未作任何改动。")
        .arg(version)
        .arg(programVersion);
}
inline QString RegisterNotMarked(qint64 version)
{
    return QStringLiteral("数据库中的表不是本程序的许可证登记簿（没有版本 %1 的标记），数据库未作任何改动。")
        .arg(version);
}
// Not a refusal to start: the text says the register stays in use and that the upgrade is tried
// again at the next start. As in CopyDuplicateNumbers, more follows the list directly and may be
// empty.
inline QString SharedDuplicateNumbers(const QString &numbers, const QString &more)
{
    return QStringLiteral("登记簿中有许可证号相同的记录：%1%2。\r\n"
                          "登记簿未能升级到本程序的版本（许可证号不能重复）；请先删除或改正重复的记录，"
                          "下次启动时将再次升级。在此之前登记簿照常使用。")
        .arg(numbers, more);
}
// Just 等, "and others", with no count, unlike CopyMoreNumbers. It closes a list of duplicate
// numbers that was cut short.
inline QString SharedDuplicateMore()
{
    return QStringLiteral("等");
}
inline QString LogDirectoryNotMade(const QString &directory)
{
    return QStringLiteral("无法创建日志目录 %1").arg(directory);
}
// Why a data file is not the program's register, and how its tables differ from the program's.
inline QString RegisterUnreadableReason(const QString &detail)
{
    // A phrase without a full stop, so it fits in the brackets of DataFileNotRegister,
    // OldDataFileNotUsable and CopySourceNotRegister.
    return QStringLiteral("无法读取：") + detail;
}
inline QString RegisterDamagedReason(const QString &detail)
{
    return QStringLiteral("文件已损坏：") + detail;
}
// Begins with 它, "it", so it makes sense only inside a sentence that has already named the file.
inline QString RegisterTooNewReason(qint64 version, qint64 programVersion)
{
    return QStringLiteral("它的版本为 %1，比本程序所能识别的版本 %2 新").arg(version).arg(programVersion);
}
inline QString SchemaUnreadable(const QString &detail)
{
    return QStringLiteral("无法读取它的结构：") + detail;
}
inline QString SchemaTable()
{
    return QStringLiteral("表");
}
inline QString SchemaIndex()
{
    return QStringLiteral("索引");
}
inline QString SchemaView()
{
    return QStringLiteral("视图");
}
inline QString SchemaTrigger()
{
    return QStringLiteral("触发器");
}
// The owner is put in just as passed. This text and the other column texts add no word such as 表
// for its type, whereas the object texts below take the type as a parameter of its own.
inline QString SchemaColumnMissing(const QString &owner, const QString &column)
{
    return QStringLiteral("%1 缺少列 %2").arg(owner, column);
}
inline QString SchemaColumnDiffers(const QString &owner, const QString &column)
{
    return QStringLiteral("%1 的列 %2 与本程序的定义不同").arg(owner, column);
}
inline QString SchemaColumnExtra(const QString &owner, const QString &column)
{
    return QStringLiteral("%1 含有本程序没有的列 %2").arg(owner, column);
}
inline QString SchemaColumnOrder(const QString &owner)
{
    return QStringLiteral("%1 的列的次序与本程序的不同").arg(owner);
}
inline QString SchemaObjectExtra(const QString &type, const QString &name)
{
    return QStringLiteral("含有本程序没有的%1 %2").arg(type, name);
}
inline QString SchemaObjectDiffers(const QString &type, const QString &name)
{
    return QStringLiteral("%1 %2 与本程序的定义不同").arg(type, name);
}
// The type is meant to be one of the words from SchemaTable, SchemaIndex, SchemaView or
// SchemaTrigger. It follows the verb without a space: SchemaIndex() and a name X give "缺少索引 X".
inline QString SchemaObjectMissing(const QString &type, const QString &name)
{
    return QStringLiteral("缺少%1 %2").arg(type, name);
}
// Follows the text of a difference already shown, and counts all of them, that one included: with
// four differences in total, a missing index X reads "缺少索引 X；共 4 处不同".
inline QString SchemaDifferenceCount(qint64 count)
{
    return QStringLiteral("；共 %1 处不同").arg(count);
}
// The connection text of the register on a server, and the test of a connection.
inline QString ConnectionTextUnreadable(const QString &reason)
{
    return QStringLiteral("无法识别该连接文本：") + reason;
}
// libpq looks the password up in ~/.pgpass by itself, or takes the connection settings from a
// named service, so a connection text works without a password in it.
inline QString PasswordInConnectionText()
{
    return QStringLiteral("连接文本中不能写密码。请把密码写入 ~/.pgpass，"
                          "或把连接写成 pg_service.conf 中的服务（service=…）。");
}
inline QString SemicolonInConnectionText()
{
    return QStringLiteral("连接文本中不能含有分号（;）。");
}
inline QString ConnectedToRegister(const QString &version)
{
    return QStringLiteral("连接成功：PostgreSQL %1，该数据库中已有许可证登记簿。").arg(version);
}
// A success and not an error: the server answered, but the database holds no register yet.
// CreateRegisterQuestion is the question that offers to create one.
inline QString ConnectedWithoutRegister(const QString &version)
{
    return QStringLiteral("连接成功：PostgreSQL %1，该数据库中还没有许可证登记簿（首次启动时可以创建）。").arg(version);
}

// Imports (Excel, Unc) and the Excel export: progress lines, refusals, reader errors.
inline QString ExportKeepFileClosed()
{
    return QStringLiteral("导出期间请不要打开正在导出的Excel文件！");
}
// Qt's file dialogs split the filter at ";;" and read the patterns from the brackets, so these
// separators must stay in any rewording. The first entry, .xls, is the one selected when the
// caller names no other.
inline QString ExportFileFilter()
{
    return QStringLiteral("Excel 文件 (*.xls);;Excel 2007 工作簿 (*.xlsx)");
}
// Tells the operator to pick the Excel 2007 type in the save dialog, so its name must match the
// entry in ExportFileFilter. ExportTooManyForXlsx has no larger format to offer and only advises a
// narrower list.
inline QString ExportTooManyForXls(qint64 count, qint64 limit)
{
    return QStringLiteral(
               "列表中有 %1 条记录，超过了一个 Excel 97-2003 工作表（.xls）能容纳的 %2 "
               "条，不能导出！\r\n请在保存类型中选择 Excel 2007 工作簿（.xlsx），或用查询条件缩小列表后分次导出。")
        .arg(count)
        .arg(limit);
}
inline QString ExportTooManyForXlsx(qint64 count, qint64 limit)
{
    return QStringLiteral("列表中有 %1 条记录，超过了一个 Excel 工作表能容纳的 %2 "
                          "条，不能导出！\r\n请用查询条件缩小列表后分次导出。")
        .arg(count)
        .arg(limit);
}
// Ends with a line break so that more text can follow. The file stays, with its first records in
// it.
inline QString ExportAbortedPartial(qint64 written)
{
    return QStringLiteral("导出已中止：文件中只有前 %1 条记录。\r\n").arg(written);
}
inline QString ExportingTitle()
{
    return QStringLiteral("正在导出，请稍候...");
}
inline QString ExportDone(qint64 written, const QString &file)
{
    // The number goes in first and the file name last. A later arg call searches the whole text
    // again, so a name filled in earlier could have its own "%2" taken for a marker.
    return QStringLiteral("已导出 %1 条记录到 %2").arg(written).arg(file);
}
inline QString ExportExcelCaption()
{
    return QStringLiteral("导出Excel");
}
// Names the F5 key, as RegisterChangedNotice does. If the refresh key changes, both texts have to
// follow.
inline QString ExportListOutdated(qint64 count)
{
    return QStringLiteral("列表中有 %1 条记录在列表载入后已被修改或删除，请刷新列表（F5）后再导出！").arg(count);
}
inline QString ExcelNoSheet()
{
    return QStringLiteral("Excel 文件中找不到工作表！");
}
// Ends with a colon and takes no list; the caller adds the missing headings after it.
inline QString ExcelMissingHeadings(const QString &sheet)
{
    return QStringLiteral("Excel 文件格式不正确，不能导入！\r\n工作表“%1”的第一行缺少这些列标题：").arg(sheet);
}
// The count covers all sheets that are not hidden, the imported one included. The text says that
// just the first was taken, so it is of use when there are two or more.
inline QString ExcelSheetImported(const QString &sheet, qint64 visibleSheets)
{
    return QStringLiteral("导入的工作表：“%1”（工作簿中有 %2 个未隐藏的工作表，只导入第一个）")
        .arg(sheet)
        .arg(visibleSheets);
}
inline QString ImportingTitle()
{
    return QStringLiteral("正在导入，请稍候...");
}
inline QString ImportExcelCaption()
{
    return QStringLiteral("导入Excel");
}
// Both patterns share one pair of brackets, so a single entry lists the two kinds of workbook
// together. ExportFileFilter keeps them apart because there the operator chooses a format.
inline QString ImportExcelFilter()
{
    return QStringLiteral("Excel 文件 (*.xls *.xlsx)");
}
inline QString ImportLostRecords(qint64 count)
{
    return QStringLiteral("数据库未能保存此前的 %1 条记录，请重新导入这些记录。").arg(count);
}
inline QString DuplicateIgnored()
{
    return QStringLiteral("许可证号或企业名称有重复，忽略此记录。");
}
inline QString EmptyKeyIgnored()
{
    return QStringLiteral("许可证号或企业名称为空，忽略此记录");
}
// Ends with a label and needs the statement joined on after it; ImportFailed is the complete
// sentence for when no statement is shown. OverrideFailedSql and OverrideFailed differ in the same
// way.
inline QString ImportFailedSql()
{
    return QStringLiteral("导入记录失败！SQL：");
}
inline QString ImportFailed()
{
    return QStringLiteral("导入记录失败！");
}
inline QString OverrideFailedSql()
{
    return QStringLiteral("覆盖记录失败！SQL：");
}
inline QString OverrideFailed()
{
    return QStringLiteral("覆盖记录失败！");
}
// Says that the question is being asked again, so the caller must read the existing record afresh
// and ask, not go on with the earlier answer.
inline QString ChangedWhileAsked()
{
    return QStringLiteral("原有记录在询问期间已被其他操作员修改，再次询问。");
}
inline QString DuplicateOverridden()
{
    return QStringLiteral("许可证号或企业名称有重复，覆盖原记录。");
}
inline QString DiskFullImportStoppedLine()
{
    return QStringLiteral("磁盘空间不足，导入中止");
}
// States that the records imported so far are saved, so the count must include only records
// already committed. The blank line at the end leaves room for further text, as in
// ConnectionLostImportStopped.
inline QString DiskFullImportStopped(qint64 imported)
{
    return QStringLiteral(
               "磁盘空间不足，导入已中止！\r\n此前导入的 %1 条记录已保存，请腾出磁盘空间后再导入其余的记录。\r\n\r\n")
        .arg(imported);
}
inline QString ConnectionLostImportStopped(qint64 imported)
{
    return QStringLiteral("与数据库服务器的连接已中断，导入已中止！\r\n此前导入的 %1 "
                          "条记录已保存，请稍后再导入其余的记录。\r\n\r\n")
        .arg(imported);
}
inline QString UserAborted()
{
    return QStringLiteral("用户中止");
}
inline QString OriginalDeleted()
{
    return QStringLiteral("原有记录已被删除。");
}
inline QString SameAsOriginal()
{
    return QStringLiteral("导入记录与原有记录各项相同。");
}
// A licence number or company name can match several existing records. With 3 of them, only the
// most recently changed is compared, and the text says so; DifferencesFromOriginal is the wording
// for a single one.
inline QString DifferencesFromNewest(qint64 holders)
{
    return QStringLiteral("不同的项目（原有记录共 %1 条，列出最近修改的一条）：").arg(holders);
}
inline QString DifferencesFromOriginal()
{
    return QStringLiteral("与原有记录不同的项目：");
}
// Goes with DifferencesFromNewest: the operator sees the differences from one record, but
// overriding rewrites all of them, so the number must be told before the answer is given.
inline QString OverrideRewritesAll(qint64 holders)
{
    return QStringLiteral("覆盖时这 %1 条原有记录都将改写。").arg(holders);
}
inline QString OriginalUnreadable()
{
    return QStringLiteral("未能读取原有记录，无法列出不同的项目。");
}
// The element is passed as a bare name; the angle brackets are part of the text. XmlWrongRoot does
// the same.
inline QString NotTextElement(const QString &element)
{
    return QStringLiteral("元素 <%1> 不是文本元素：它含有子元素或多个节点。").arg(element);
}
inline QString FileNotOpened(const QString &file, const QString &reason)
{
    return QStringLiteral("无法打开文件 %1：%2").arg(file, reason);
}
inline QString FileNotRead(const QString &file)
{
    return QStringLiteral("无法读取文件 %1").arg(file);
}
// A bracketed addition to another message. The number is shown as passed, so it must already count
// from 1.
inline QString AtLine(qint64 line)
{
    return QStringLiteral("（第 %1 行）").arg(line);
}
inline QString XmlMalformed()
{
    return QStringLiteral("XML 文档格式不正确。");
}
inline QString XmlNoRoot()
{
    return QStringLiteral("XML 文档中没有文档元素。");
}
// The expected root name DATA is fixed in the text, so it has to change together with the reader
// that checks for it.
inline QString XmlWrongRoot(const QString &element)
{
    return QStringLiteral("文档元素是 <%1>，不是 <DATA>。").arg(element);
}
inline QString XmlBadBytes()
{
    return QStringLiteral("XML 文档格式不正确：文档中含有空字符或无法按其编码读入的字节。");
}
inline QString TempFileNotCreated(const QString &file, const QString &reason)
{
    return QStringLiteral("无法创建临时文件 %1：%2").arg(file, reason);
}
inline QString TempFileNotWritten(const QString &file, const QString &reason)
{
    return QStringLiteral("无法写入临时文件 %1：%2").arg(file, reason);
}
inline QString TempFileNotReadBack(const QString &file, const QString &reason)
{
    return QStringLiteral("临时文件 %1 读入出错：%2").arg(file, reason);
}
// One of several short reasons that fit PackageNotOpened: with a package a.zip the whole reads
// "无法打开压缩包 a.zip：不是 zip 压缩文件".
inline QString NotZip()
{
    return QStringLiteral("不是 zip 压缩文件");
}
inline QString ZipDamaged()
{
    return QStringLiteral("压缩文件已损坏");
}
inline QString FileMissing()
{
    return QStringLiteral("文件不存在");
}
inline QString FileUnreadable()
{
    return QStringLiteral("无法读取文件");
}
inline QString PackageNotOpened(const QString &package, const QString &reason)
{
    return QStringLiteral("无法打开压缩包 %1：%2").arg(package, reason);
}
// The megabytes are the limit, not the unpacked size, and the text spells out its formula: a 2 MB
// package may unpack to 2 × 100 + 100 = 300 MB. The calculation behind the limit and this wording
// must change together.
inline QString UncTooLarge(const QString &package, qint64 megabytes)
{
    return QStringLiteral(
               "解压后数据过大，不能导入！\r\n压缩包 %1 解压后的数据超过 %2 MB（压缩包大小的 100 倍再加 100 MB）。")
        .arg(package)
        .arg(megabytes);
}
// The megabytes here are the free space that must remain on the disk after unpacking, not the
// space the package needs.
inline QString UncDiskFull(const QString &package, qint64 megabytes)
{
    return QStringLiteral(
               "磁盘空间不足，不能导入！\r\n解压压缩包 %1 会使磁盘上的可用空间少于 %2 MB，请腾出磁盘空间后再导入。")
        .arg(package)
        .arg(megabytes);
}
inline QString UncExtractFailed(const QString &package, const QString &reason)
{
    return QStringLiteral("解压压缩包 %1 失败，不能导入！\r\n%2").arg(package, reason);
}
inline QString DirectoryNotMade(const QString &directory)
{
    return QStringLiteral("无法创建目录 %1").arg(directory);
}
// The import empties tempdir before it unpacks, so a package lying there would be deleted before
// it could be read. That is why the operator is told to copy it elsewhere first.
inline QString UncInTempDirectory(const QString &package)
{
    return QStringLiteral(
               "不能导入程序临时目录 tempdir 中的文件！\r\n导入前要清空该目录，请先把 %1 复制到其它目录，再导入。")
        .arg(package);
}
inline QString PackageEmpty(const QString &package)
{
    return QStringLiteral("压缩包 %1 中没有任何文件。").arg(package);
}
inline QString PreprocessingTitle()
{
    return QStringLiteral("预处理...");
}
inline QString Preprocessing()
{
    return QStringLiteral("正在预处理，请稍等...");
}
inline QString ReadingData()
{
    return QStringLiteral("读入数据...");
}
inline QString ReadingDataFailed()
{
    return QStringLiteral("读入数据出错");
}
inline QString ImportStarting()
{
    return QStringLiteral("开始导入...");
}
// Takes the total first and the position second, the reverse of CopyCounter. Both are numbers, so
// a swap compiles: Counter(50, 3) gives "（共 50 条，当前第 3 条）".
inline QString Counter(qint64 total, qint64 current)
{
    return QStringLiteral("（共 %1 条，当前第 %2 条）").arg(total).arg(current);
}
inline QString ImportUncCaption()
{
    return QStringLiteral("导入Unc");
}
inline QString ImportUncFilter()
{
    return QStringLiteral("unc 文件(*.unc *.zip)");
}
// Covers both causes, for a reader that cannot tell them apart. FileMissing and FileUnreadable
// name just one.
inline QString FileMissingOrUnreadable()
{
    return QStringLiteral("文件不存在或无法读取");
}
inline QString NotXlsWorkbook()
{
    return QStringLiteral("不是 Excel 97-2003 工作簿");
}
inline QString NoWorkbookInFile()
{
    return QStringLiteral("文件中没有工作簿");
}
inline QString WorkbookDamaged()
{
    return QStringLiteral("工作簿已损坏");
}
inline QString OutOfMemory()
{
    return QStringLiteral("内存不足");
}
// For an error known by its number alone; WorkbookDamagedBecause takes a reason in words.
inline QString WorkbookDamagedCode(qint64 code)
{
    return QStringLiteral("工作簿已损坏（错误 %1）").arg(code);
}
inline QString WorkbookEncrypted()
{
    return QStringLiteral("工作簿已加密");
}
inline QString FileNotCreated()
{
    return QStringLiteral("无法创建文件");
}
inline QString FileWriteFailed()
{
    return QStringLiteral("写入文件失败");
}
inline QString PartOutsidePackage(const QString &part)
{
    return QStringLiteral("工作簿引用了包外的部件：%1").arg(part);
}
inline QString PartMissing(const QString &part)
{
    return QStringLiteral("工作簿缺少部件 %1").arg(part);
}
inline QString WorkbookTooLarge()
{
    return QStringLiteral("工作簿解压后数据过大");
}
// The packaging standard behind .xlsx files permits no document type declaration in a part, and
// one could define entities that expand far beyond the size of the part itself.
inline QString PartHasDoctype(const QString &part)
{
    return QStringLiteral("工作簿部件 %1 含有文档类型声明").arg(part);
}
inline QString SharedStringsTooLarge()
{
    return QStringLiteral("工作簿的共享字符串表过大");
}
inline QString TooManyCellFormats()
{
    return QStringLiteral("工作簿的单元格格式过多");
}
inline QString NotWorkbookZip()
{
    return QStringLiteral("不是 Excel 工作簿（无法读取 zip 包）");
}
inline QString NotWorkbookNoDocument()
{
    return QStringLiteral("不是 Excel 工作簿（包中没有文档）");
}
inline QString RefersOutsidePackage()
{
    return QStringLiteral("工作簿引用了包外的部件");
}
inline QString SheetWithoutPart(const QString &sheet)
{
    return QStringLiteral("工作表 %1 没有部件").arg(sheet);
}
inline QString NotWorkbook()
{
    return QStringLiteral("不是 Excel 工作簿");
}
inline QString SheetMissing()
{
    return QStringLiteral("工作表不存在");
}
inline QString WorkbookNotCreated()
{
    return QStringLiteral("无法创建工作簿");
}
inline QString FileExistsQuestion(const QString &file)
{
    return QStringLiteral("文件 %1 已存在，是否替换？").arg(file);
}
inline QString ExcelOpenFailed(const QString &file)
{
    return QStringLiteral("打开 Excel 文件失败！\r\n如果在其它地方打开了 %1 则请关闭，\r\n或检查文件格式是否正确！")
        .arg(file);
}
inline QString ImportRecordLabel(const QString &licenseNum, const QString &corpName)
{
    return QStringLiteral("许可证号：%1   企业名称：%2").arg(licenseNum, corpName);
}
// Heads the indented lines below it, one count to a line. ImportSummaryText gives the same counts
// in a single text and adds the failures.
inline QString ImportDoneHeading()
{
    return QStringLiteral("导入完成！其中：");
}
inline QString ImportToImportLine(qint64 count)
{
    return QStringLiteral("    待导入记录：%1 条").arg(count);
}
inline QString ImportImportedLine(qint64 count)
{
    return QStringLiteral("    成功导入：%1 条").arg(count);
}
inline QString ImportOverwrittenLine(qint64 count)
{
    return QStringLiteral("    覆盖记录：%1 条").arg(count);
}
inline QString ImportIgnoredLine(qint64 count)
{
    return QStringLiteral("    忽略记录：%1 条").arg(count);
}
// Five numbers of the same type in a row, so a mistake in their order is not caught by the
// compiler. They must keep the order of the labels: to import, imported, overwritten, ignored,
// failed.
inline QString ImportSummaryText(qint64 toImport, qint64 imported, qint64 overwritten, qint64 ignored, qint64 failed)
{
    return QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：%1 条\r\n成功导入：%2 条\r\n覆盖记录：%3 "
                          "条\r\n忽略记录：%4 条\r\n导入失败：%5 条")
        .arg(toImport)
        .arg(imported)
        .arg(overwritten)
        .arg(ignored)
        .arg(failed);
}
// A tail set off by a blank line, so that the result of the finished work stays readable above the
// failure to reload the list.
inline QString ListNotRefreshed(const QString &detail)
{
    return QStringLiteral("\r\n\r\n记录列表未能刷新：") + detail;
}
inline QString UncFormatWrong(const QString &file)
{
    return QStringLiteral("数据文件格式不正确！请重新选择导入文件。发生错误的文件为：\r%1").arg(file);
}
inline QString WorkbookDamagedBecause(const QString &reason)
{
    return QStringLiteral("工作簿已损坏（%1）").arg(reason);
}

// Backups: the automatic copies, a copy to a chosen file, the restore, the export of a shared register.
inline QString BackupCaption()
{
    return QStringLiteral("备份数据");
}
inline QString BackupFilter()
{
    return QStringLiteral("数据文件 (*.db)");
}
inline QString BackedUp(const QString &file)
{
    return QStringLiteral("已备份到 %1").arg(file);
}
// Promises that no partial backup is left, so the caller must remove an unfinished file first. The
// reason has its own line and may be a full sentence, such as BackupDiskFull.
inline QString BackupFailed(const QString &reason)
{
    return QStringLiteral("备份失败，没有留下不完整的备份文件。\r\n%1").arg(reason);
}
inline QString BackupDiskFull()
{
    return QStringLiteral("磁盘空间不足，请腾出磁盘空间或另选位置后重试。");
}
inline QString BackupNotSound(const QString &detail)
{
    return QStringLiteral("备份文件检查未通过：%1").arg(detail);
}
inline QString BackupFolderNotMade(const QString &folder)
{
    return QStringLiteral("无法建立备份目录 %1").arg(folder);
}
inline QString AutomaticCopyFailed(const QString &reason)
{
    return QStringLiteral("自动备份失败，本次未备份：%1").arg(reason);
}
inline QString RestoreCaption()
{
    return QStringLiteral("从备份恢复");
}
// Wider than BackupFilter: .bak files can be chosen as well as .db, and the second entry shows
// every file, whatever its extension.
inline QString RestoreFilter()
{
    return QStringLiteral("数据文件 (*.db *.bak);;所有文件 (*)");
}
inline QString RestoreCopyQuestion(const QString &time, qint64 records)
{
    return QStringLiteral("是否用 %1 的备份（%2 条记录）恢复？").arg(time).arg(records);
}
// Promises an order of steps: the current data is backed up first and replaced afterwards. The
// restore must keep to it, since the operator agrees on that basis.
inline QString RestoreFileQuestion(const QString &file)
{
    return QStringLiteral("是否用 %1 恢复登记簿？\r\n当前的数据将先备份，然后被它替换。").arg(file);
}
inline QString RestoreRefused(const QString &file, const QString &reason)
{
    return QStringLiteral("不能用 %1 恢复：%2\r\n当前的数据未作任何改动。").arg(file, reason);
}
// Written as a reason for RestoreRefused, whose sentence names the file first; 它 refers back to
// that file.
inline QString RestoreSameFile()
{
    return QStringLiteral("它就是正在使用的数据文件");
}
// An overload of the RestoreFailed without parameters further down. This one concerns the whole
// register restored from a backup and promises that the current data is unchanged, so a failed
// restore must have been undone.
inline QString RestoreFailed(const QString &reason)
{
    return QStringLiteral("恢复失败，当前的数据未作任何改动。\r\n%1").arg(reason);
}
inline QString Restored(const QString &file, qint64 records)
{
    return QStringLiteral("已用 %1 恢复登记簿（%2 条记录）。").arg(file).arg(records);
}
inline QString RestoreKeptCopy(const QString &file)
{
    return QStringLiteral("恢复前的数据已备份为 %1。").arg(file);
}
inline QString DamagedFileKept(const QString &file)
{
    return QStringLiteral("损坏的数据文件已保留为 %1。").arg(file);
}
inline QString RestoreOnSharedRegister()
{
    return QStringLiteral("共享数据库的备份和恢复由数据库服务器负责（例如每晚用 pg_dump 备份），"
                          "本程序不能用备份替换共享数据库。");
}
inline QString ExportCaption()
{
    return QStringLiteral("导出到本机数据文件");
}
inline QString Exported(const QString &file, const QString &summary)
{
    return QStringLiteral("已把共享数据库导出到 %1：%2").arg(file, summary);
}
inline QString ExportingTitleToFile()
{
    return QStringLiteral("正在导出到本机数据文件，请稍候...");
}
// Unlike ExportAbortedPartial, which keeps the first records of an Excel export, this says that no
// file is left, so the unfinished data file must be gone by then.
inline QString ExportAborted()
{
    return QStringLiteral("导出已中止，没有留下数据文件。");
}

// The main window, the licence editor, the recycle bin, certificate printing.
inline QString PrintedAtSize(double pointSize)
{
    // arg writes a double in its short form, without trailing zeros: 10.5 is shown as 10.5 and
    // 12.0 as 12.
    return QStringLiteral("（以 %1 磅打印）").arg(pointSize);
}
inline QString SavePdfCaption()
{
    return QStringLiteral("保存为 PDF");
}
inline QString PdfFilter()
{
    return QStringLiteral("PDF 文件 (*.pdf)");
}
inline QString SavePdfTip()
{
    return QStringLiteral("把证书保存为 PDF 文件");
}
inline QString CertificateDateWrong()
{
    return QStringLiteral("日期格式不正确，请重新选择日期");
}
// One of three refusals for a date field: nothing entered, text that is no date (DateNotADate),
// and a real date beyond the limits (DateOutOfRange). The range can be judged only after the first
// two are ruled out.
inline QString DateMissing(const QString &label)
{
    return QStringLiteral("%1未填写，应为 yyyy-mm-dd 形式的日期").arg(label);
}
inline QString DateOutOfRange(const QString &label, const QString &text, const QString &first, const QString &last)
{
    return QStringLiteral("%1“%2”不在 %3 至 %4 之间").arg(label, text, first, last);
}
inline QString DateNotADate(const QString &label, const QString &text)
{
    return QStringLiteral("%1“%2”不是 yyyy-mm-dd 形式的日期").arg(label, text);
}
inline QString FileNotWritten(const QString &file, const QString &reason)
{
    return QStringLiteral("无法写入文件 %1：%2").arg(file, reason);
}
// A frame for the template faults that follow: around TemplateKeyMissing for a key X it reads
// "证书模板有误：缺少 X". TemplateNotRead is a message of its own and needs no frame.
inline QString TemplateWrong(const QString &what)
{
    return QStringLiteral("证书模板有误：%1").arg(what);
}
inline QString TemplateKeyMissing(const QString &key)
{
    return QStringLiteral("缺少 %1").arg(key);
}
inline QString TemplateKeyIncorrect(const QString &key)
{
    return QStringLiteral("%1 不正确").arg(key);
}
inline QString TemplateAlignmentIncorrect(const QString &name)
{
    return QStringLiteral("垂直对齐 %1 不正确").arg(name);
}
inline QString TemplateOrientationIncorrect(const QString &orientation)
{
    return QStringLiteral("纸张方向 %1 不正确").arg(orientation);
}
inline QString TemplateNoTextBoxes()
{
    return QStringLiteral("没有文本框");
}
inline QString TemplateNotRead(const QString &file)
{
    return QStringLiteral("无法读取证书模板 %1").arg(file);
}
// The count is of the fields marked in orange. The text sends the operator to their tooltips, for
// which UnsavedInputTip gives the wording, so the colour and the tooltips must be set when this is
// shown.
inline QString LatestShown(qint64 marked)
{
    return QStringLiteral("已显示其他操作员保存的最新内容；标为橙色的 %1 项中您输入的内容见其提示。").arg(marked);
}
inline QString SaveChangesQuestion()
{
    return QStringLiteral("是否保存对该许可证的修改？");
}
// Such a licence belongs to neither group, so it must not be marked or counted as expired or as
// expiring. This text tells the operator why it is missing from both.
inline QString EndDateUnrecognised(const QString &text)
{
    return QStringLiteral("许可期限至“%1”不是可识别的日期，既不算已过期，也不算即将到期").arg(text);
}
inline QString AllDataStatus()
{
    return QStringLiteral("全部数据");
}
inline QString SearchResultStatus()
{
    return QStringLiteral("查询结果");
}
inline QString RegisterChangedNotice()
{
    return QStringLiteral("登记簿已被其他操作员更改，按 F5 刷新");
}
// The example uses the first letter of each syllable: bei, jing, kang, tai give bjkt.
inline QString SearchFieldTip()
{
    return QStringLiteral("可输入汉字，也可输入拼音首字母，如“bjkt”可查到“北京康泰…”");
}
// This is HTML and needs a label that shows rich text. The colours go into style attributes, so
// they must be in a form CSS accepts, such as #rrggbb. The 90 days are fixed in the wording here,
// in ExpiryLegendTip and in Expiring90DaysStatus, so a different period means changing all three.
inline QString ExpiryLegend(const QString &expiredColour, const QString &expiringColour)
{
    return QStringLiteral("<span style=\"color:%1\">■ 红字</span>：已过期　<span "
                          "style=\"background-color:%2\">&nbsp;黄底&nbsp;</span>：90 天内到期")
        .arg(expiredColour, expiringColour);
}
inline QString ExpiryLegendTip()
{
    return QStringLiteral("红字：许可证已过期；黄底：许可证在 90 天内到期（已注销的不标出）");
}
inline QString ExpiryFilterTip()
{
    return QStringLiteral("按许可证有效期筛选列表。");
}
inline QString RecordsShownStatus()
{
    return QStringLiteral("以上记录为");
}
inline QString RecordCountStatus()
{
    return QStringLiteral("记录总数");
}
inline QString Expiring90DaysStatus(qint64 count)
{
    return QStringLiteral("90 天内到期 %1 条").arg(count);
}
inline QString DeleteFailed()
{
    return QStringLiteral("删除失败，请稍后重试！");
}
// Called without an argument, this is the message for a record that could not be brought back. The
// overload with a reason concerns a whole register restored from a backup, so dropping the
// argument there would silently pick this text.
inline QString RestoreFailed()
{
    return QStringLiteral("恢复失败，请稍后重试！");
}
// Warns that the records cannot be recovered. DeleteSelectedQuestion gives no such warning, so the
// two must not be exchanged.
inline QString PurgeQuestion(qint64 count)
{
    return QStringLiteral("永久删除选定的 %1 条记录吗？永久删除后无法恢复。").arg(count);
}
inline QString PurgeFailed()
{
    return QStringLiteral("永久删除失败，请稍后重试！");
}
inline QString OverflowingFields(const QString &labels)
{
    return QStringLiteral("以下内容超出打印区域：%1").arg(labels);
}
inline QString CopyOverflows(const QString &copy)
{
    return QStringLiteral("%1 超出打印区域").arg(copy);
}
inline QString SavedAs(const QString &file)
{
    return QStringLiteral("已保存为 %1").arg(file);
}
// The overflow text comes first, for example from OverflowingFields or CopyOverflows, and the
// question follows after a blank line.
inline QString PrintAnywayQuestion(const QString &overflow)
{
    return QStringLiteral("%1\r\n\r\n仍要打印吗？").arg(overflow);
}
inline QString ScopeFill(const QString &copies)
{
    return QStringLiteral("经营范围占打印框：%1").arg(copies);
}
inline QString UnsavedInputTip(const QString &typed)
{
    return QStringLiteral("您输入而未保存的内容：%1").arg(typed);
}
inline QString RecordCountValue(qint64 count)
{
    return QStringLiteral("%1 条").arg(count);
}
inline QString DeleteSelectedQuestion(qint64 count)
{
    return QStringLiteral("删除选定的 %1 条记录吗？").arg(count);
}
// Shows the company name of the record that already holds the number, not that of the one being
// restored, so the operator can see what would be overwritten.
inline QString RestoreOverQuestion(const QString &corpName)
{
    return QStringLiteral("许可证号已经存在！其企业名称为：%1\r\n覆盖它吗？").arg(corpName);
}
// The licence editor's save, and a deletion.
inline QString NoMatchingData()
{
    return QStringLiteral("未发现合适条件数据！");
}
inline QString DeleteRecordFailed()
{
    return QStringLiteral("删除记录失败，请稍后再试！");
}
// Names the two fields that may stay blank, 仓库地址 and 法人. If the check for required fields changes,
// this sentence has to change with it.
inline QString RequiredInputsBlank(const QString &labels)
{
    return QStringLiteral("除仓库地址、法人外，其它均为必填！\r\n未填写：") + labels;
}
inline QString LicenceSaved(const QString &licenseNum)
{
    return QStringLiteral("已保存 ") + licenseNum;
}
inline QString LicenceNumberExists()
{
    return QStringLiteral("许可证号已经存在！");
}
inline QString AddFailed()
{
    return QStringLiteral("添加失败，请稍后重试！");
}
inline QString ModifyFailed()
{
    return QStringLiteral("修改失败，请稍后重试！");
}
// Here the record is gone, not just changed as in ChangedByOthers, and the text says outright that
// the input was not saved.
inline QString DeletedByOthers()
{
    return QStringLiteral("该许可证在您打开后已被其他操作员删除，未能保存。");
}
// The reverse case of RestoreOverQuestion: the company name is already taken, so the operator is
// shown the licence number of the record that has it.
inline QString CorpNameExistsQuestion(const QString &licenseNum)
{
    return QStringLiteral("企业名称已经存在！其许可证号为：") + licenseNum + QStringLiteral("\r\n覆盖它吗？");
}

inline QString PreviousYearTip()
{
    return QStringLiteral("上一年");
}
inline QString PreviousMonthTip()
{
    return QStringLiteral("上个月");
}
inline QString NextMonthTip()
{
    return QStringLiteral("下个月");
}
inline QString NextYearTip()
{
    return QStringLiteral("下一年");
}
// The example shows the expected form, year-month-day with two-digit month and day. It is a real
// date, since 2008 was a leap year.
inline QString TypedDateHint()
{
    return QStringLiteral("输入日期，如 2008-02-29");
}
// Eight strings in a row, with the sizes already formatted by the caller. The margins run left,
// top, right, bottom: A4, 210, 297, 纵向, 10, 12, 10, 12 reads as 210 × 297 mm with 10 mm at the
// sides and 12 mm above and below.
inline QString TemplatePage(const QString &paper, const QString &width, const QString &height,
                            const QString &orientation, const QString &left, const QString &top, const QString &right,
                            const QString &bottom)
{
    return QStringLiteral("纸张 %1（%2 × %3 mm，%4），页边距 左 %5 上 %6 右 %7 下 %8 mm；位置从纸张左上角量起")
        .arg(paper, width, height, orientation, left, top, right, bottom);
}
inline QString TemplateChangesHere()
{
    return QStringLiteral("修改只用于本窗口以后的打印。");
}

// The options and database choice.
inline QString ConnectionTextTip()
{
    return QStringLiteral(
        "libpq 的连接文本，例如 service=mervanta 或 host=… dbname=… user=…；密码写在 ~/.pgpass 中，不写在这里。");
}
inline QString Connecting()
{
    return QStringLiteral("正在连接...");
}
// Lists what is copied: licences, regions, settings, recycle bin and upload records. The list must
// match the tables the copy really takes, and the local file must stay unchanged, as promised.
inline QString CopyQuestion(const QString &file)
{
    return QStringLiteral(
               "把本机数据文件 %1 "
               "中的全部数据（许可证、地区、设置、回收站和上报记录）复制到该共享数据库吗？\r\n本机数据文件不会改变。")
        .arg(file);
}
inline QString CopyAborted()
{
    return QStringLiteral("复制已中止，共享数据库中没有复制任何数据。");
}
inline QString EnterServerAddress()
{
    return QStringLiteral("请输入服务器地址！");
}
inline QString ServerAddressChangedQuestion()
{
    return QStringLiteral("您改变了服务器地址。此更改可能会影响您传送到国家局！\r\n继续吗？");
}
inline QString ConnectionFailed(const QString &detail)
{
    return QStringLiteral("连接失败：%1").arg(detail);
}
inline QString LocalFileMissing(const QString &file)
{
    return QStringLiteral("未找到本机数据文件 %1，没有可复制的数据。").arg(file);
}
inline QString Copied(const QString &summary)
{
    return QStringLiteral("已复制：%1。").arg(summary);
}
inline QString ConnectionTextMissing()
{
    return QStringLiteral("请输入数据库服务器的连接文本，例如 service=mervanta 或 host=… dbname=… user=…。");
}
inline QString DatabaseChoiceNotSaved(const QString &reason)
{
    return QStringLiteral("无法保存数据库的选择：") + reason;
}
// A sentence of its own, to be shown while the choice is being made. DatabaseChoiceStillOverridden
// says much the same as a tail.
inline QString DatabaseChoiceOverridden(const QString &variable)
{
    return QStringLiteral("本次运行的数据库由环境变量 %1 指定，这里的选择在不设该变量启动时生效。").arg(variable);
}
inline QString DatabaseChoiceNextStart()
{
    return QStringLiteral("更改在下次启动本程序时生效。");
}
inline QString DatabaseChoiceSaved()
{
    return QStringLiteral("数据库的选择已保存，下次启动本程序时生效。");
}
// Opens with a line break so that it can follow DatabaseChoiceSaved: the choice is stored, but a
// start with the variable set still ignores it.
inline QString DatabaseChoiceStillOverridden(const QString &variable)
{
    return QStringLiteral("\r\n本次运行的数据库由环境变量 %1 指定，启动时设有该变量则仍以它为准。").arg(variable);
}

// The upload document, the package, the send and its history.
inline QString UploadXmlFailed()
{
    return QStringLiteral("无法生成上报数据：XML 文档写入出错");
}
// The code is passed without its prefix, as the text already holds "U+": 000B is shown as U+000B.
// Naming the company, the number and the field lets the operator find a character that may not be
// visible on screen.
inline QString UnsendableCharacter(const QString &corpName, const QString &licenseNum, const QString &field,
                                   const QString &code)
{
    return QStringLiteral("企业“%1”（许可证号“%2”）的“%3”中含有无法上报的字符（U+%4），请修改该记录后再上报。")
        .arg(corpName, licenseNum, field, code);
}
inline QString OldFileNotDeleted(const QString &file, const QString &reason)
{
    return QStringLiteral("无法删除旧文件 %1：%2").arg(file, reason);
}
inline QString PackageGone(const QString &file)
{
    return QStringLiteral("上报文件 %1 已不在磁盘上，无法重新发送。").arg(file);
}
// The count covers records edited since the package was made as well as those uploaded again
// since. For both, the package holds older data than the bureau should have, so the text points to
// a fresh upload instead.
inline QString PackageOutdated(qint64 count)
{
    return QStringLiteral("该上报包中有 %1 "
                          "条记录在生成后已修改或已再次上报，重新发送会用旧数据覆盖国家局的数据。请用“传送到国家局”上报"
                          "这些记录的当前内容。")
        .arg(count);
}
// For a package the bureau has already accepted, with the time of acceptance; ResendQuestion is
// the plain question for any other.
inline QString ResendAcceptedAgainQuestion(const QString &acceptedAt)
{
    return QStringLiteral("该上报包已于 %1 上报成功，是否再次发送？").arg(acceptedAt);
}
inline QString ResendQuestion()
{
    return QStringLiteral("确定重新发送该上报包吗？");
}
inline QString PackageLine(const QString &file)
{
    return QStringLiteral("上报文件：%1").arg(file);
}
inline QString SendBusy()
{
    return QStringLiteral("另一位操作员正在上报，请稍后再试。");
}
inline QString ConnectFailed()
{
    return QStringLiteral("无法连接到服务器！");
}
// The same failure as the note of a run that was not sent, shown in brackets after its
// outcome in the upload history.
inline QString ConnectFailedNote()
{
    return QStringLiteral("无法连接到服务器");
}
// The count can be smaller than the number of records in the package: a record edited after the
// package was made is not marked, because its current contents were not sent.
inline QString ResendAccepted(qint64 marked)
{
    return QStringLiteral("上传成功！%1 条自该包生成以来未修改的记录已标记为已上传。").arg(marked);
}
inline QString RegionCodeInvalid()
{
    return QStringLiteral("地区代码无效，请在参数设置中重新选择地区！");
}
inline QString FileNotFound(const QString &file)
{
    return QStringLiteral("找不到文件 %1").arg(file);
}
inline QString CheckingNetwork()
{
    return QStringLiteral("检查网络，请稍候...");
}
inline QString NetworkOk()
{
    return QStringLiteral("网络正常");
}
inline QString UploadingTitle()
{
    return QStringLiteral("正在上传，请稍候...");
}
inline QString UploadDone()
{
    return QStringLiteral("上传完成");
}
inline QString UploadDataFailed()
{
    return QStringLiteral("上传数据出错");
}
// Gives the setting's name, UPLOAD_CA_FILE, as the operator must look it up, so a renamed setting
// has to be renamed here too.
inline QString CaFileUnreadable(const QString &file)
{
    return QStringLiteral("无法读取设置 UPLOAD_CA_FILE 指定的证书文件 %1，不能验证国家局服务器的证书。").arg(file);
}
inline QString UploadStarting()
{
    return QStringLiteral("开始上传");
}
inline QString UploadingToBureau()
{
    return QStringLiteral("正在将数据上传到国家局，请稍候...");
}
// The path itself must be expressible in GBK, not just the data: a directory with an emoji in its
// name is enough to trigger this. The remedy offered is therefore to move the program.
inline QString UnsendablePath(const QString &path)
{
    return QStringLiteral("上报文件的路径“%1”中含有 GBK "
                          "编码无法表示的字符，国家局无法接收。请将程序移到只含中英文常用字符的目录后再上报。")
        .arg(path);
}

// The send to the bureau: its questions, memo lines and refusals; the notes of a run not
// sent or refused, shown in brackets after its outcome in the upload history.
inline QString ZoneNotSet()
{
    return QStringLiteral("必须先设置地区！");
}
inline QString NothingToUpload()
{
    return QStringLiteral("没有需要上传的记录！");
}
inline QString PreparingData()
{
    return QStringLiteral("正在整理数据，请稍候...");
}
inline QString PackageNotMade(const QString &reason)
{
    return QStringLiteral("生成上报文件失败：%1").arg(reason);
}
inline QString DataPrepared(qint64 count, const QString &package)
{
    return QStringLiteral("整理数据完成，共有%1条记录在文件%2中。").arg(count).arg(package);
}
inline QString UploadNowQuestion(const QString &package)
{
    return QStringLiteral("已生成上报文件%1，是否立即上报？").arg(package);
}
inline QString PreparedUploadStarting()
{
    return QStringLiteral("整理数据完成，开始上传...");
}
inline QString UploadSucceeded()
{
    return QStringLiteral("上传成功！");
}
inline QString MarkUploadedQuestion()
{
    return QStringLiteral("是否修改上传标记？");
}
inline QString MarkUploadedFailed(const QString &detail)
{
    return QStringLiteral("标记上传状态失败：") + detail;
}
inline QString UploadRunNotRecorded(const QString &detail)
{
    return QStringLiteral("记录上报历史失败：") + detail;
}
inline QString ResendStarting(const QString &package)
{
    return QStringLiteral("开始重新发送 %1 ...").arg(package);
}
inline QString UploadFailed()
{
    return QStringLiteral("上传失败，请稍后重试！");
}
// The bureau did answer, and its answer is joined on unchanged. The failures below are different:
// no connection, no answer in time, or an answer that could not be used.
inline QString BureauRefused(const QString &answer)
{
    return QStringLiteral("国家局服务器拒收了上报包，其应答为：") + answer;
}
inline QString NetworkFailed(const QString &detail)
{
    return QStringLiteral("网络连接失败：") + detail;
}
// Says only that the wait ended. It does not tell whether the bureau took the package, so the text
// makes no claim about that.
inline QString BureauTimedOut()
{
    return QStringLiteral("等待国家局服务器应答超时。");
}
inline QString BureauAnswerTooLong()
{
    return QStringLiteral("国家局服务器的应答过长。");
}
inline QString BureauAnswerMalformed()
{
    return QStringLiteral("国家局服务器的应答格式错误。");
}
inline QString UploadAborted()
{
    return QStringLiteral("操作员中止了上传。");
}
// The notes from here on are short forms for the history, without full stop, advice or detail.
// UnsendablePathNote, for example, leaves out the path that UnsendablePath shows.
inline QString SendBusyNote()
{
    return QStringLiteral("另一位操作员正在上报");
}
inline QString UnsendablePathNote()
{
    return QStringLiteral("路径含 GBK 无法表示的字符");
}
inline QString NotSentByChoiceNote()
{
    return QStringLiteral("操作员选择不上报");
}
inline QString AbortedNote()
{
    return QStringLiteral("操作员中止");
}
inline QString TimedOutNote()
{
    return QStringLiteral("等待超时");
}
inline QString AnswerTooLongNote()
{
    return QStringLiteral("服务器应答过长");
}
inline QString AnswerMalformedNote()
{
    return QStringLiteral("服务器应答格式错误");
}
inline QString NetworkErrorNote()
{
    return QStringLiteral("网络错误");
}
// Needed for a history without any upload, where LastReport would have neither a time nor a
// package to fill in.
inline QString LastReportNone()
{
    return QStringLiteral("最近上报：无");
}
inline QString LastReport(const QString &time, const QString &package)
{
    return QStringLiteral("最近上报：%1，包 %2").arg(time, package);
}

// The options dialog's backup group.
inline QString BackupFolderTip()
{
    return QStringLiteral("留空时为数据目录中的 backup 目录；相对路径从数据目录算起。");
}
// Lists every occasion for an automatic copy: the first start of a day, and before an import, an
// upgrade or a restore. Adding or dropping an occasion in the backup code means changing this
// text.
inline QString AutomaticBackupTip()
{
    return QStringLiteral("每天首次启动时及导入、升级、恢复前自动备份");
}

} // namespace Messages
