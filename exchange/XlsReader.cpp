#include "exchange/XlsReader.h"

#include <QFile>
#include <QLocale>
#include <cmath>

#include <freexl.h>

namespace {
QString freexlReason(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("文件不存在或无法读取");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("内存不足");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
        return QStringLiteral("不是 Excel 97-2003 工作簿");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("文件中没有工作簿");
    default:
        return QStringLiteral("工作簿已损坏（错误 %1）").arg(code);
    }
}

bool failWith(QString *errorText, const QString &reason)
{
    if (errorText)
        *errorText = reason;
    return false;
}
} // namespace

QString NumberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == std::trunc(value) && std::fabs(value) < 1e21)
        return value == 0 ? QStringLiteral("0") : QString::number(value, 'f', 0);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

XlsReader::~XlsReader()
{
    close();
}

void XlsReader::close()
{
    if (m_handle)
        freexl_close(m_handle);
    m_handle = nullptr;
    m_sheets.clear();
    m_rows = 0;
    m_columns = 0;
}

bool XlsReader::open(const QString &path, QString *errorText)
{
    close();
    const void *handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &handle);
    if (opened != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        return failWith(errorText, freexlReason(opened));
    }
    m_handle = handle;
    unsigned int password = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK
        && password == FREEXL_BIFF_OBFUSCATED) {
        close();
        return failWith(errorText, QStringLiteral("工作簿已加密"));
    }
    unsigned int count = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        count = 0;
    for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(m_handle, (unsigned short)i, &name) != FREEXL_OK)
            break;
        m_sheets.append(QString::fromUtf8(name ? name : ""));
    }
    return true;
}

bool XlsReader::selectSheet(int index, QString *errorText)
{
    m_rows = 0;
    m_columns = 0;
    if (!m_handle || index < 0 || index >= m_sheets.size())
        return failWith(errorText, freexlReason(FREEXL_BIFF_ILLEGAL_SHEET_INDEX));
    int result = freexl_select_active_worksheet(m_handle, (unsigned short)index);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (result == FREEXL_OK)
        result = freexl_worksheet_dimensions(m_handle, &rows, &columns);
    if (result != FREEXL_OK)
        return failWith(errorText, freexlReason(result));
    m_rows = int(rows);
    m_columns = int(columns);
    return true;
}

QString XlsReader::cellText(int row, int column) const
{
    if (!m_handle || row < 0 || column < 0 || row >= m_rows || column >= m_columns)
        return {};
    FreeXL_CellValue cell;
    if (freexl_get_cell_value(m_handle, (unsigned int)row, (unsigned short)column, &cell) != FREEXL_OK)
        return {};
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return NumberText(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
    default:
        return {};
    }
}

QStringList XlsReader::rowTexts(int row) const
{
    QStringList texts;
    texts.reserve(m_columns);
    for (int column = 0; column < m_columns; ++column)
        texts.append(cellText(row, column));
    return texts;
}
