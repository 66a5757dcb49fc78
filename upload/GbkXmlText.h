#pragma once

#include <QByteArray>
#include <QStringView>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

struct _xmlOutputBuffer;

// Element text of the upload document in the bytes libxml2's writer gives it in GBK:
// escaped as it escapes element content (&amp; &lt; &gt; &quot; and &#13; for CR), each
// other character encoded by libxml2's own "gbk" encoder — a character GBK cannot hold
// becoming the decimal character reference libxml2 writes for it. What the encoder makes
// of a character is asked once and kept, so a document's text costs a table look-up a
// character.
class GbkXmlText {
public:
    // Throws MervantaError when libxml2 has no GBK encoder.
    GbkXmlText();
    ~GbkXmlText();
    GbkXmlText(const GbkXmlText &) = delete;
    GbkXmlText &operator=(const GbkXmlText &) = delete;

    // Appends the text, escaped and encoded. It must hold only characters XML can carry
    // (no control character but tab and line breaks, no lone surrogate, no U+FFFE/U+FFFF).
    void append(QByteArray &out, QStringView text);

private:
    // What the encoder writes for one character above ASCII.
    QByteArray learn(char32_t character);
    static int keepLearnt(void *context, const char *bytes, int length);

    struct Encoded {
        unsigned char length = 0; // 0: not asked yet
        std::array<char, 11> bytes{};
    };
    std::vector<Encoded> m_bmp; // by UTF-16 code unit
    std::unordered_map<char32_t, QByteArray> m_beyondBmp;
    std::unique_ptr<_xmlOutputBuffer, int (*)(_xmlOutputBuffer *)> m_encoder;
    QByteArray m_learnt;
};
