#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace pelmora {

// One JSON object written field by field, in the order given (a JSON library would
// sort the keys). Reals print as the shortest text that reads back to the same double.
class JsonLine {
  public:
    JsonLine& field(const char* name, const QString& value);
    JsonLine& field(const char* name, const char* value) { return field(name, QString::fromUtf8(value)); }
    JsonLine& field(const char* name, qint64 value);
    JsonLine& field(const char* name, int value) { return field(name, qint64(value)); }
    JsonLine& field(const char* name, double value);
    JsonLine& field(const char* name, bool value);
    JsonLine& field(const char* name, const QStringList& values);
    JsonLine& field(const char* name, const std::optional<std::pair<int, int>>& range);
    JsonLine& null_field(const char* name);
    // A value already written as JSON text.
    JsonLine& raw_field(const char* name, const QString& json);

    QString text() const { return body_ + QLatin1Char('}'); }

    static QString quoted(const QString& s);

  private:
    void key(const char* name);
    QString body_ = QStringLiteral("{");
};

} // namespace pelmora
