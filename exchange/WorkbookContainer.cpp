#include "exchange/WorkbookContainer.h"

#include "exchange/XlsWriter.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>

namespace {
constexpr gsf_off_t kLargestStream = gsf_off_t(1) << 30;

bool fail(QString *errorText, const QString &reason)
{
    if (errorText)
        *errorText = reason;
    return false;
}
} // namespace

bool CopyWorkbookStream(const QString &source, const QString &target, QString *errorText)
{
    GError *error = nullptr;
    GsfInput *input = gsf_input_stdio_new(QFile::encodeName(source).constData(), &error);
    g_clear_error(&error);
    if (!input)
        return fail(errorText, QStringLiteral("文件不存在或无法读取"));
    GsfInfile *compound = gsf_infile_msole_new(input, &error);
    g_clear_error(&error);
    g_object_unref(input);
    if (!compound)
        return fail(errorText, QStringLiteral("不是 Excel 97-2003 工作簿"));

    QByteArray data;
    QString name;
    bool complete = false;
    for (const char *candidate : {"Workbook", "Book"}) {
        GsfInput *stream = gsf_infile_child_by_name(compound, candidate);
        if (!stream)
            continue;
        name = QString::fromLatin1(candidate);
        const gsf_off_t size = gsf_input_size(stream);
        if (size > 0 && size < kLargestStream) {
            data.resize(qsizetype(size));
            gsf_off_t done = 0;
            while (done < size) {
                const gsize chunk = gsize(std::min<gsf_off_t>(size - done, 1 << 16));
                if (!gsf_input_read(stream, chunk, reinterpret_cast<guint8 *>(data.data() + done)))
                    break;
                done += gsf_off_t(chunk);
            }
            complete = done == size;
        }
        g_object_unref(stream);
        break;
    }
    g_object_unref(compound);
    if (name.isEmpty())
        return fail(errorText, QStringLiteral("文件中没有工作簿"));
    if (!complete)
        return fail(errorText, QStringLiteral("工作簿已损坏"));
    return WriteCompoundFile(target, name, data, errorText);
}
