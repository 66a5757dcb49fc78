#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

// Takes values out of a fuzz input from the front, like libFuzzer's FuzzedDataProvider
// (which the normal build does not have). Running out gives zeros and empty values.
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_offset >= m_size; }
    size_t remaining() const { return m_size - m_offset; }

    uint8_t byte() { return empty() ? 0 : m_data[m_offset++]; }
    // A value in [low, high].
    int intInRange(int low, int high)
    {
        const unsigned span = unsigned(high - low) + 1;
        unsigned value = byte();
        if (span > 256)
            value = (value << 8) | byte();
        return low + int(value % span);
    }
    bool flag() { return byte() & 1; }

    QByteArray bytes(size_t count)
    {
        count = std::min(count, remaining());
        QByteArray result(reinterpret_cast<const char *>(m_data + m_offset), qsizetype(count));
        m_offset += count;
        return result;
    }
    QByteArray rest() { return bytes(remaining()); }
    // Bytes up to the next zero byte (which is consumed) or the end.
    QByteArray bytesUntilZero()
    {
        QByteArray result;
        while (!empty()) {
            const uint8_t b = byte();
            if (b == 0)
                break;
            result += char(b);
        }
        return result;
    }

    // Text of arbitrary UTF-16 code units, lone surrogates included: two bytes a unit.
    static QString utf16Text(const QByteArray &bytes)
    {
        QString text;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            text += QChar(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
        return text;
    }
    static QByteArray utf16Bytes(const QString &text)
    {
        QByteArray bytes;
        for (const QChar c : text) {
            bytes += char(c.unicode() & 0xFF);
            bytes += char(c.unicode() >> 8);
        }
        return bytes;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_offset = 0;
};
