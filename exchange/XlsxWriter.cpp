#include "exchange/XlsxWriter.h"

#include "core/Messages.h"

#include <QFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>

XlsxWriter::XlsxWriter(const QString &path, const QString &sheetName)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    m_workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (m_workbook)
        m_sheet = workbook_add_worksheet(m_workbook, sheetName.toUtf8().constData());
    if (!m_sheet)
        m_error = Messages::WorkbookNotCreated();
}

XlsxWriter::~XlsxWriter()
{
    if (m_workbook)
        lxw_workbook_free(m_workbook); // nothing is written
}

bool XlsxWriter::appendRow(const QStringList &cells)
{
    if (!m_sheet || !m_error.isEmpty() || m_rowCount >= MaxRows)
        return false;
    const auto row = lxw_row_t(m_rowCount);
    const qsizetype columns = std::min<qsizetype>(cells.size(), MaxColumns);
    for (qsizetype column = 0; column < columns; ++column) {
        QStringView text = cells.at(column);
        if (text.isEmpty())
            continue;
        if (text.size() > MaxCellChars)
            text = text.left(text.at(MaxCellChars - 1).isHighSurrogate() ? MaxCellChars - 1 : MaxCellChars);
        const lxw_error result =
            worksheet_write_string(m_sheet, row, lxw_col_t(column), text.toUtf8().constData(), nullptr);
        if (result != LXW_NO_ERROR) {
            m_error = QString::fromUtf8(lxw_strerror(result));
            return false;
        }
    }
    ++m_rowCount;
    return true;
}

bool XlsxWriter::close(QString *errorText)
{
    if (!m_workbook) {
        if (errorText)
            *errorText = m_error;
        return false;
    }
    errno = 0;
    const lxw_error result = workbook_close(m_workbook);
    m_workbook = nullptr;
    m_sheet = nullptr;
    if (result == LXW_NO_ERROR && m_error.isEmpty())
        return true;
    if (errorText) {
        QString reason = m_error.isEmpty() ? QString::fromUtf8(lxw_strerror(result)) : m_error;
        if (errno != 0)
            reason += QStringLiteral("：") + QString::fromLocal8Bit(std::strerror(errno));
        *errorText = reason;
    }
    return false;
}
