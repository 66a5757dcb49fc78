// Properties of the text helpers every reader and the editor pass values through:
// licence-number normalisation, space removal, and the storehouse split and join.
#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "Targets.h"
#include "core/Share.h"
#include "core/Storehouse.h"
#include "core/SystemInfo.h"

namespace {

QString show(const QString &text)
{
    QString shown;
    for (const QChar c : text)
        shown += c.unicode() < 0x20 || c.unicode() > 0x7E
                     ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                     : QString(c);
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// The full-width forms ToHalfWidth replaces: digits, parentheses and the letters A to D.
bool isReplacedFullWidth(char16_t u)
{
    return (u >= 0xFF10 && u <= 0xFF19) || u == 0xFF08 || u == 0xFF09 || (u >= 0xFF21 && u <= 0xFF24);
}
bool isHalfWidthResult(char16_t u)
{
    return (u >= u'0' && u <= u'9') || u == u'(' || u == u')' || (u >= u'A' && u <= u'D');
}
constexpr char16_t kFullWidthOffset = 0xFEE0; // full-width form = ASCII + this

// Byte 0 places a cut; the rest is UTF-16 text, two bytes a code unit.
void runHalfWidth(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const int cutByte = input.byte();
    const QString text = FuzzInput::utf16Text(input.rest());
    const QString result = TSystemInfo::ToHalfWidth(text);

    QString withoutSpaces = text;
    withoutSpaces.remove(QChar(u' ')).remove(QChar(u'\u3000'));
    FUZZ_CHECK(result.size() == withoutSpaces.size(), show(text) + QStringLiteral(" -> ") + show(result));
    for (qsizetype i = 0; i < result.size(); ++i) {
        const char16_t in = withoutSpaces[i].unicode();
        const char16_t out = result[i].unicode();
        FUZZ_CHECK(out != u' ' && out != u'\u3000' && !isReplacedFullWidth(out), show(result));
        FUZZ_CHECK(in == out || (isHalfWidthResult(out) && in == out + kFullWidthOffset),
                   show(text) + QStringLiteral(" -> ") + show(result));
    }
    FUZZ_CHECK(TSystemInfo::ToHalfWidth(result) == result, show(result));
    FUZZ_CHECK(TSystemInfo::ToHalfWidth(TShare::RemoveSpaces(text)) == result, show(text));
    // Character by character: the result of a text is the results of its two parts.
    const qsizetype cut = text.isEmpty() ? 0 : cutByte % (text.size() + 1);
    FUZZ_CHECK(TSystemInfo::ToHalfWidth(text.left(cut)) + TSystemInfo::ToHalfWidth(text.mid(cut)) == result,
               show(text));
}

QList<QByteArray> halfWidthSeeds()
{
    QList<QByteArray> seeds;
    for (const QString &text :
         {QStringLiteral("京（药）２０Ａ　１"), QStringLiteral("ｅ１"), QStringLiteral("ＡＢＣＤＥＦ（）"),
          QStringLiteral(" １２３４５６７８９０ "), QStringLiteral("苏食药监械经营许20150001号")})
        seeds << QByteArray(1, char(3)) + FuzzInput::utf16Bytes(text);
    return seeds;
}

// Byte 0 places a cut; the rest is UTF-16 text.
void runRemoveSpaces(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const int cutByte = input.byte();
    const QString text = FuzzInput::utf16Text(input.rest());
    const QString result = TShare::RemoveSpaces(text);

    FUZZ_CHECK(result.size() == text.size() - text.count(QChar(u' ')),
               show(text) + QStringLiteral(" -> ") + show(result));
    // The result is the text with exactly its ASCII spaces left out.
    qsizetype j = 0;
    for (const QChar c : text) {
        if (j < result.size() && result[j] == c)
            ++j;
        else
            FUZZ_CHECK(c == QChar(u' '), show(text) + QStringLiteral(" -> ") + show(result));
    }
    FUZZ_CHECK(j == result.size(), show(text) + QStringLiteral(" -> ") + show(result));
    FUZZ_CHECK(!result.contains(QChar(u' ')), show(result));
    FUZZ_CHECK(TShare::RemoveSpaces(result) == result, show(result));
    const qsizetype cut = text.isEmpty() ? 0 : cutByte % (text.size() + 1);
    FUZZ_CHECK(TShare::RemoveSpaces(text.left(cut)) + TShare::RemoveSpaces(text.mid(cut)) == result, show(text));
}

QList<QByteArray> removeSpacesSeeds()
{
    QList<QByteArray> seeds;
    for (const QString &text : {QStringLiteral(" a b "), QStringLiteral("a\tb"), QStringLiteral("a　b"),
                                QStringLiteral("南京市 玄武区  中山路 1 号")})
        seeds << QByteArray(1, char(2)) + FuzzInput::utf16Bytes(text);
    return seeds;
}

const QString kSeparator = QStringLiteral("$$");

// Byte 0 gives the number of inputs (1 to 8); the rest, as UTF-8, is both a stored value
// to split and, cut at zero bytes, a list of addresses to join.
void runStorehouse(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const int inputs = 1 + input.byte() % 8;
    const QByteArray rest = input.rest();

    // Split: always `inputs` pieces; the pieces used, joined again, give the stored value.
    const QString stored = QString::fromUtf8(rest);
    const QStringList pieces = SplitStorehouseAddresses(stored, inputs);
    FUZZ_CHECK(pieces.size() == inputs, show(stored));
    for (int i = 0; i + 1 < inputs; ++i)
        FUZZ_CHECK(!pieces[i].contains(kSeparator), show(stored) + QStringLiteral(" piece %1").arg(i));
    bool rebuilt = false;
    for (int used = inputs; used >= 1 && !rebuilt; --used) {
        bool restEmpty = true;
        for (int i = used; i < inputs; ++i)
            restEmpty = restEmpty && pieces[i].isEmpty();
        rebuilt = restEmpty && pieces.mid(0, used).join(kSeparator) == stored;
    }
    FUZZ_CHECK(rebuilt, show(stored) + QStringLiteral(" -> ") + pieces.join(QStringLiteral(" | ")));

    // Join: empty addresses leave no trace; without "$" in the addresses, the split of the
    // joined text gives the addresses back.
    QStringList addresses;
    for (const QByteArray &part : rest.split('\0'))
        addresses << QString::fromUtf8(part);
    QStringList nonEmpty;
    bool hasDollar = false;
    for (const QString &address : addresses) {
        if (!address.isEmpty())
            nonEmpty << address;
        hasDollar = hasDollar || address.contains(QLatin1Char('$'));
    }
    const QString joined = JoinStorehouseAddresses(addresses);
    FUZZ_CHECK(joined == JoinStorehouseAddresses(nonEmpty), show(joined));
    FUZZ_CHECK(joined.isEmpty() == nonEmpty.isEmpty(), show(joined));
    if (!hasDollar) {
        FUZZ_CHECK(!joined.startsWith(kSeparator) && !joined.endsWith(kSeparator) &&
                       !joined.contains(kSeparator + kSeparator),
                   show(joined));
        const QStringList back = SplitStorehouseAddresses(joined, inputs);
        for (int i = 0; i < inputs; ++i) {
            QString expected;
            if (i + 1 < inputs)
                expected = nonEmpty.value(i);
            else if (nonEmpty.size() >= inputs)
                expected = nonEmpty.mid(i).join(kSeparator);
            FUZZ_CHECK(back[i] == expected, show(joined) + QStringLiteral(" piece %1: ").arg(i) + show(back[i]));
        }
    }
}

QList<QByteArray> storehouseSeeds()
{
    const QByteArray fourInputs(1, char(3));
    static const char list[] = "甲仓库\0\0乙仓库\0c$";
    return {fourInputs + QByteArray("a$$b$$c"),
            fourInputs + QByteArray("a$$$$b$$"),
            fourInputs + QByteArray("$$"),
            fourInputs + QByteArray("a$$$b"),
            fourInputs + QByteArray(list, sizeof(list) - 1),
            QByteArray(1, char(1)) + QByteArray("1$$2$$3$$4$$5$$6")};
}

} // namespace

const FuzzTarget kHalfWidthTarget{"half_width", runHalfWidth, halfWidthSeeds};
const FuzzTarget kRemoveSpacesTarget{"remove_spaces", runRemoveSpaces, removeSpacesSeeds};
const FuzzTarget kStorehouseTarget{"storehouse", runStorehouse, storehouseSeeds};
