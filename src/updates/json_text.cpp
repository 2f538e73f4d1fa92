/*
 * Turns raw feed bytes into a tree of QCborValue in two stages: the leading bytes decide the
 * encoding and the whole text is decoded to a QString, then a recursive-descent parser walks that
 * string once. The parser's methods share one cursor, pos_: each grammar method is entered with it
 * on the first character of its construct and leaves it just past the last. Errors of either stage
 * leave as a Failure exception, so a caller never sees a partial tree.
 */
#include "updates/json_text.h"

#include "core/types.h"

#include <QCborArray>
#include <QCborMap>
#include <QString>
#include <QStringDecoder>

namespace pelmora {

namespace {

// The outermost container has depth 1 and scalars add nothing, so 256 nested arrays parse and the
// 257th bracket fails.
constexpr int MAX_DEPTH = 256;

// The encoding of a JSON text from its first bytes: a byte-order mark, or else the
// pattern of zero bytes that an ASCII first character leaves (RFC 4627, section 3).
struct Detected {
    QStringConverter::Encoding encoding;
    // Bytes to drop before decoding; 0 when the encoding was told from zero bytes, since those
    // belong to the text.
    int bom_length;
};

Detected detect_encoding(const QByteArray& b) {
    auto starts = [&](std::initializer_list<unsigned char> prefix) {
        if (b.size() < qsizetype(prefix.size())) return false;
        qsizetype i = 0;
        for (unsigned char c : prefix)
            if (static_cast<unsigned char>(b[i++]) != c) return false;
        return true;
    };
    // UTF-32 marks first: the little-endian one begins with the UTF-16 mark.
    if (starts({0x00, 0x00, 0xFE, 0xFF})) return {QStringConverter::Utf32BE, 4};
    if (starts({0xFF, 0xFE, 0x00, 0x00})) return {QStringConverter::Utf32LE, 4};
    if (starts({0xFE, 0xFF})) return {QStringConverter::Utf16BE, 2};
    if (starts({0xFF, 0xFE})) return {QStringConverter::Utf16LE, 2};
    if (starts({0xEF, 0xBB, 0xBF})) return {QStringConverter::Utf8, 3};
    if (b.size() >= 4) {
        if (b[0] == 0) return {b[1] != 0 ? QStringConverter::Utf16BE : QStringConverter::Utf32BE, 0};
        // Both bytes of the second UTF-16 unit are tested because one alone may be zero: a quote
        // followed by U+0100 is 22 00 00 01, whereas a quote in UTF-32 is 22 00 00 00.
        if (b[1] == 0)
            return {(b[2] != 0 || b[3] != 0) ? QStringConverter::Utf16LE : QStringConverter::Utf32LE, 0};
    } else if (b.size() == 2) {
        // Two bytes can be a whole one-character text, such as the digit 7 sent as 37 00. Other
        // short lengths, the empty input included, fall through to UTF-8.
        if (b[0] == 0) return {QStringConverter::Utf16BE, 0};
        if (b[1] == 0) return {QStringConverter::Utf16LE, 0};
    }
    return {QStringConverter::Utf8, 0};
}

// Serves one text once: pos_ is not rewound, so a second document() call would start at the end
// and fail.
class Parser {
  public:
    explicit Parser(const QString& text) : s_(text) {}

    QCborValue document() {
        skip_space();
        QCborValue result = value(0);
        skip_space();
        // number() stops after a leading zero, so a top-level 01 yields 0 there and is refused
        // only here, at character 2.
        if (pos_ != s_.size()) fail(QStringLiteral("unexpected text after the value"));
        return result;
    }

  private:
    // The reported position is one-based and counts UTF-16 units of the decoded text, without the
    // byte-order mark. Callers rely on this not returning: hex4() would otherwise use an unset
    // digit.
    [[noreturn]] void fail(const QString& what) const {
        throw Failure(
            QStringLiteral("Update feed is not valid JSON: %1 at character %2.").arg(what).arg(pos_ + 1));
    }

    bool at_end() const { return pos_ >= s_.size(); }
    // The null character returned at the end equals none of the characters callers compare with,
    // so they need no end check of their own.
    QChar peek() const { return at_end() ? QChar() : s_[pos_]; }

    void skip_space() {
        while (!at_end()) {
            const char16_t c = s_[pos_].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') break;
            ++pos_;
        }
    }

    // The cursor stops on the first mismatch, so nul1 is reported at character 4. What follows the
    // word is left to the caller, which refuses the x in truex.
    void expect_word(const char* word) {
        for (const char* p = word; *p; ++p, ++pos_)
            if (at_end() || s_[pos_] != QLatin1Char(*p)) fail(QStringLiteral("unknown literal"));
    }

    // Here depth counts the containers already open around the value. Leading space must have been
    // skipped by the caller.
    QCborValue value(int depth) {
        if (at_end()) fail(QStringLiteral("a value is missing"));
        switch (s_[pos_].unicode()) {
        case u'{':
            return object(depth + 1);
        case u'[':
            return array(depth + 1);
        case u'"':
            return QCborValue(string());
        case u't':
            expect_word("true");
            return QCborValue(true);
        case u'f':
            expect_word("false");
            return QCborValue(false);
        case u'n':
            expect_word("null");
            return QCborValue(nullptr);
        default:
            return number();
        }
    }

    QCborValue object(int depth) {
        if (depth > MAX_DEPTH) fail(QStringLiteral("nesting is too deep"));
        ++pos_; // '{'
        QCborMap map;
        skip_space();
        if (peek() == QLatin1Char('}')) {
            ++pos_;
            return map;
        }
        for (;;) {
            skip_space();
            // Also refuses a trailing comma: in {"a":1,} the loop comes back here on the closing
            // brace and fails at character 8.
            if (peek() != QLatin1Char('"')) fail(QStringLiteral("a member name is missing"));
            const QString key = string();
            skip_space();
            if (peek() != QLatin1Char(':')) fail(QStringLiteral("':' is missing"));
            ++pos_;
            skip_space();
            // A repeated key finds its existing entry and overwrites it, so {"a":1,"a":2} leaves
            // one entry holding 2.
            map[key] = value(depth);
            skip_space();
            if (peek() == QLatin1Char(',')) {
                ++pos_;
                continue;
            }
            if (peek() == QLatin1Char('}')) {
                ++pos_;
                return map;
            }
            fail(QStringLiteral("',' or '}' is missing"));
        }
    }

    QCborValue array(int depth) {
        if (depth > MAX_DEPTH) fail(QStringLiteral("nesting is too deep"));
        ++pos_; // '['
        QCborArray list;
        skip_space();
        if (peek() == QLatin1Char(']')) {
            ++pos_;
            return list;
        }
        for (;;) {
            skip_space();
            // In [1,] the closing bracket reaches value(), which hands it to number() to be
            // refused as an invalid value.
            list.append(value(depth));
            skip_space();
            if (peek() == QLatin1Char(',')) {
                ++pos_;
                continue;
            }
            if (peek() == QLatin1Char(']')) {
                ++pos_;
                return list;
            }
            fail(QStringLiteral("',' or ']' is missing"));
        }
    }

    int hex4() {
        int result = 0;
        for (int i = 0; i < 4; ++i, ++pos_) {
            if (at_end()) fail(QStringLiteral("unfinished escape"));
            const char16_t c = s_[pos_].unicode();
            int digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                fail(QStringLiteral("invalid \\u escape"));
            // For 00e9 the last two steps give 14, then 14 * 16 + 9 = 233. Four digits give at
            // most 65535, which fits the char16_t that string() casts to.
            result = result * 16 + digit;
        }
        return result;
    }

    QString string() {
        ++pos_; // opening quote
        QString out;
        for (;;) {
            if (at_end()) fail(QStringLiteral("unterminated string"));
            const char16_t c = s_[pos_].unicode();
            if (c == u'"') {
                ++pos_;
                return out;
            }
            if (c < 0x20) fail(QStringLiteral("control character in a string"));
            if (c != u'\\') {
                // Copying unit by unit keeps surrogate pairs intact, as both halves pass through
                // here in order.
                out.append(QChar(c));
                ++pos_;
                continue;
            }
            ++pos_;
            if (at_end()) fail(QStringLiteral("unfinished escape"));
            const char16_t e = s_[pos_].unicode();
            // Moves past the escape letter first, so that hex4() starts on a digit; the default
            // case steps back to make the error point at the letter.
            ++pos_;
            switch (e) {
            case u'"':
                out.append(QLatin1Char('"'));
                break;
            case u'\\':
                out.append(QLatin1Char('\\'));
                break;
            case u'/':
                out.append(QLatin1Char('/'));
                break;
            case u'b':
                out.append(QChar(0x08));
                break;
            case u'f':
                out.append(QChar(0x0C));
                break;
            case u'n':
                out.append(QLatin1Char('\n'));
                break;
            case u'r':
                out.append(QLatin1Char('\r'));
                break;
            case u't':
                out.append(QLatin1Char('\t'));
                break;
            case u'u':
                out.append(QChar(char16_t(hex4())));
                break;
            default:
                --pos_;
                fail(QStringLiteral("invalid escape"));
            }
        }
    }

    QCborValue number() {
        const qsizetype start = pos_;
        auto digits = [&] {
            const qsizetype from = pos_;
            // Compares with ASCII digits because QChar::isDigit() would also accept those of other
            // scripts.
            while (!at_end() && s_[pos_] >= QLatin1Char('0') && s_[pos_] <= QLatin1Char('9'))
                ++pos_;
            return pos_ - from;
        };
        bool integral = true;
        if (peek() == QLatin1Char('-')) ++pos_;
        if (peek() == QLatin1Char('0')) {
            ++pos_;
        } else if (digits() == 0) {
            // Goes back so that a lone minus sign is reported at the sign itself.
            pos_ = start;
            fail(QStringLiteral("invalid value"));
        }
        if (peek() == QLatin1Char('.')) {
            ++pos_;
            integral = false;
            if (digits() == 0) fail(QStringLiteral("digits missing after '.'"));
        }
        if (peek() == QLatin1Char('e') || peek() == QLatin1Char('E')) {
            ++pos_;
            integral = false;
            if (peek() == QLatin1Char('+') || peek() == QLatin1Char('-')) ++pos_;
            if (digits() == 0) fail(QStringLiteral("digits missing in the exponent"));
        }
        const QString literal = s_.mid(start, pos_ - start);
        if (integral) {
            bool ok = false;
            // The conversion doubles as the range check: 9223372036854775807 stays an integer,
            // while one more clears ok and falls through to the double below.
            const qint64 n = literal.toLongLong(&ok);
            if (ok) return QCborValue(n);
            // Beyond 64 bits: kept as a real number, which no integer rule accepts.
        }
        return QCborValue(literal.toDouble());
    }

    // A reference, not a copy: the text must outlive the parser.
    const QString& s_;
    qsizetype pos_ = 0;
};

} // namespace

QCborValue parse_json(const QByteArray& bytes) {
    const Detected detected = detect_encoding(bytes);
    // Stateless makes a sequence cut off at the end of the input an error instead of a state kept
    // for a next call.
    QStringDecoder decoder(detected.encoding, QStringConverter::Flag::Stateless);
    // The result is named as a QString because decode() returns a deferred conversion: it has to
    // run before hasError() is asked. The slice stays in range, as a mark is only reported when
    // all its bytes are present.
    const QString text = decoder.decode(QByteArrayView(bytes).sliced(detected.bom_length));
    if (decoder.hasError())
        throw Failure(QStringLiteral("Update feed is not valid JSON: the text is not valid Unicode."));
    return Parser(text).document();
}

} // namespace pelmora
