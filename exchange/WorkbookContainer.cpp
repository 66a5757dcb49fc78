#include "exchange/WorkbookContainer.h"

#include "core/Messages.h"
#include "exchange/XlsWriter.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <vector>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>

namespace {
// Exclusive bound of 1 GiB, since the whole stream is held in memory.
constexpr gsf_off_t kLargestStream = gsf_off_t(1) << 30;

bool fail(QString *errorText, const QString &reason)
{
    if (errorText)
        *errorText = reason;
    return false;
}
} // namespace

namespace {
constexpr quint16 kSst = 0x00FC;
constexpr quint16 kContinue = 0x003C;

// The shared string table's records, read as one run of bytes that knows where each
// CONTINUE record starts (a text's characters resume there behind a new flag byte).
class TableBytes {
public:
    explicit TableBytes(const QByteArray &stream)
    {
        qsizetype at = 0;
        bool inTable = false;
        while (at + 4 <= stream.size()) {
            const auto *header = reinterpret_cast<const uchar *>(stream.constData()) + at;
            const quint16 type = qFromLittleEndian<quint16>(header);
            const qsizetype length =
                std::min<qsizetype>(qFromLittleEndian<quint16>(header + 2), stream.size() - at - 4);
            if (type == kSst || (inTable && type == kContinue)) {
                inTable = true;
                m_records.push_back(stream.mid(at + 4, length));
            } else if (inTable) {
                break;
            }
            at += 4 + length;
        }
    }
    bool present() const { return !m_records.empty(); }
    bool atRecordStart() const { return m_offset == 0 && m_record > 0; }
    // Skips count bytes, moving into the next records as needed; false past the end.
    bool skip(qint64 count)
    {
        while (count > 0) {
            if (!nextIfAtEnd())
                return false;
            const qint64 step = std::min<qint64>(count, m_records[m_record].size() - m_offset);
            m_offset += step;
            count -= step;
        }
        return true;
    }
    bool byte(quint8 &value)
    {
        if (!nextIfAtEnd())
            return false;
        value = quint8(m_records[m_record].at(m_offset++));
        return true;
    }
    qint64 leftInRecord() const { return m_records[m_record].size() - m_offset; }
    bool nextIfAtEnd()
    {
        while (m_record < m_records.size() && m_offset >= m_records[m_record].size()) {
            ++m_record;
            m_offset = 0;
        }
        return m_record < m_records.size();
    }

private:
    std::vector<QByteArray> m_records;
    std::size_t m_record = 0;
    qsizetype m_offset = 0;
};

// Reads a little-endian number of up to four bytes, which may lie in two records: 0x34 then 0x12
// gives 0x1234.
bool word(TableBytes &bytes, quint32 &value, int size)
{
    value = 0;
    for (int i = 0; i < size; ++i) {
        quint8 b = 0;
        if (!bytes.byte(b))
            return false;
        value |= quint32(b) << (8 * i);
    }
    return true;
}
} // namespace

bool SharedStringsFit(const QByteArray &stream)
{
    TableBytes bytes(stream);
    if (!bytes.present())
        return true;
    quint32 total = 0, unique = 0;
    if (!word(bytes, total, 4) || !word(bytes, unique, 4))
        return false;
    // The claimed count reserves nothing; one that is too high ends at the first header the
    // records cannot supply.
    for (quint32 i = 0; i < unique; ++i) {
        quint32 characters = 0, flags = 0, runs = 0, extension = 0;
        if (!word(bytes, characters, 2) || !word(bytes, flags, 1))
            return false;
        if ((flags & 0x08) && !word(bytes, runs, 2))
            return false;
        if ((flags & 0x04) && !word(bytes, extension, 4))
            return false;
        bool wide = flags & 0x01;
        qint64 left = characters;
        while (left > 0) {
            // Must come before the atRecordStart test, or a text resuming in the next record would
            // have its flag byte counted as a character.
            if (!bytes.nextIfAtEnd())
                return false;
            if (bytes.atRecordStart()) { // a continued text repeats its flag byte
                quint32 again = 0;
                if (!word(bytes, again, 1))
                    return false;
                wide = again & 0x01;
                // The flag byte may have been the record's last one.
                if (!bytes.nextIfAtEnd())
                    return false;
            }
            // With 10 wide characters left and 12 bytes in the record, 6 are taken and 4 wait for
            // the next record, perhaps in the other width. A wide character split between records
            // gives 0 and is refused.
            const qint64 take = std::min<qint64>(left, bytes.leftInRecord() / (wide ? 2 : 1));
            if (take <= 0)
                return false;
            bytes.skip(take * (wide ? 2 : 1));
            left -= take;
        }
        // Formatting runs take 4 bytes each; the sum is 64-bit because extension alone can fill 32
        // bits.
        if (!bytes.skip(qint64(runs) * 4 + extension))
            return false;
    }
    return true;
}

bool CopyWorkbookStream(const QString &source, const QString &target, QString *errorText, QByteArray *stream)
{
    GError *error = nullptr;
    GsfInput *input = gsf_input_stdio_new(QFile::encodeName(source).constData(), &error);
    g_clear_error(&error);
    if (!input)
        return fail(errorText, Messages::FileMissingOrUnreadable());
    GsfInfile *compound = gsf_infile_msole_new(input, &error);
    g_clear_error(&error);
    g_object_unref(input);
    if (!compound)
        return fail(errorText, Messages::NotXlsWorkbook());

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
        return fail(errorText, Messages::NoWorkbookInFile());
    if (!complete)
        return fail(errorText, Messages::WorkbookDamaged());
    if (!SharedStringsFit(data))
        return fail(errorText, Messages::WorkbookDamaged());
    if (!WriteCompoundFile(target, name, data, errorText))
        return false;
    if (stream)
        *stream = std::move(data);
    return true;
}
