#pragma once

#include <QString>

#include <optional>

// The form fields of one transcription request besides the audio file.
struct TranscriptionOptions {
    static constexpr const char* verboseJsonFormat = "verbose_json";
    static constexpr const char* jsonFormat = "json";

    QString model;
    std::optional<QString> language; // an empty string is sent as an empty field
    std::optional<QString> prompt;
    QString responseFormat = QString::fromLatin1(verboseJsonFormat);
    std::optional<double> temperature;
};
