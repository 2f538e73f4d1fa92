/*
 * Builds one JSON object by appending to a string that starts as the opening brace. Each field
 * writes its key, then its value, and returns the object so that calls can be chained. The closing
 * brace is added only to the copy that text() returns, so more fields may follow. Keys and strings
 * share one escaping routine, and a repeated key is not detected.
 */
#include "batch/json_line.h"

#include "core/text_format.h"

namespace pelmora {

QString JsonLine::quoted(const QString& text) {
    // The stray bytes of a file name that is not UTF-8 are kept as lone surrogates (see
    // undecodable_wav_names); written, they read as U+FFFD, as other programs show them.
    QString s = text;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A valid pair is stepped over whole, so a surrogate that reaches the second test has no
        // partner. Its replacement is one unit long and leaves the indexes unchanged.
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            s[i] = QChar::ReplacementCharacter;
    }
    QString out;
    out.reserve(s.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out.append(QLatin1String("\\\""));
            break;
        case '\\':
            out.append(QLatin1String("\\\\"));
            break;
        case '\n':
            out.append(QLatin1String("\\n"));
            break;
        case '\r':
            out.append(QLatin1String("\\r"));
            break;
        case '\t':
            out.append(QLatin1String("\\t"));
            break;
        case '\b':
            out.append(QLatin1String("\\b"));
            break;
        case '\f':
            out.append(QLatin1String("\\f"));
            break;
        default:
            if (c.unicode() < 0x20)
                out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
            else
                out.append(c);
        }
    }
    out.append(QLatin1Char('"'));
    return out;
}

void JsonLine::key(const char* name) {
    // Before the first field the body is just the brace, so a length above 1 means a comma is due.
    if (body_.size() > 1) body_.append(QLatin1Char(','));
    body_.append(quoted(QString::fromUtf8(name)));
    body_.append(QLatin1Char(':'));
}

JsonLine& JsonLine::field(const char* name, const QString& value) {
    key(name);
    body_.append(quoted(value));
    return *this;
}

JsonLine& JsonLine::field(const char* name, qint64 value) {
    key(name);
    body_.append(QString::number(value));
    return *this;
}

JsonLine& JsonLine::field(const char* name, double value) {
    key(name);
    body_.append(shortest_real(value));
    return *this;
}

JsonLine& JsonLine::field(const char* name, bool value) {
    key(name);
    body_.append(value ? QLatin1String("true") : QLatin1String("false"));
    return *this;
}

JsonLine& JsonLine::field(const char* name, const QStringList& values) {
    key(name);
    body_.append(QLatin1Char('['));
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i) body_.append(QLatin1Char(','));
        body_.append(quoted(values[i]));
    }
    body_.append(QLatin1Char(']'));
    return *this;
}

JsonLine& JsonLine::field(const char* name, const std::optional<std::pair<int, int>>& range) {
    // Returns before key() is called, because null_field writes the key itself.
    if (!range) return null_field(name);
    key(name);
    body_.append(QStringLiteral("[%1,%2]").arg(range->first).arg(range->second));
    return *this;
}

JsonLine& JsonLine::null_field(const char* name) {
    key(name);
    body_.append(QLatin1String("null"));
    return *this;
}

// The caller must pass one complete JSON value, as it is added without quoting.
JsonLine& JsonLine::raw_field(const char* name, const QString& json) {
    key(name);
    body_.append(json);
    return *this;
}

} // namespace pelmora
