#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One segment of a detailed transcription answer; every member is required.
struct WhisperSegment {
    qint64 id = 0;
    qint64 seek = 0;
    double start = 0;
    double end = 0;
    QString text;
    QList<qint64> tokens;
    double temperature = 0;
    double avgLogprob = 0;
    double compressionRatio = 0;
    double noSpeechProb = 0;
};

// A transcription answer, detailed ("verbose_json") or plain ("json"): "text" is required;
// "language", "duration" and "segments" are read when present (null counts as absent). A
// present segment list with a segment that lacks a member, or holds one of the wrong type, makes
// the whole answer undecodable. Other keys are ignored.
struct WhisperResponse {
    QString text;
    std::optional<QString> language;
    std::optional<double> duration;
    std::optional<QList<WhisperSegment>> segments;

    // The decoded answer, or none with the reason in *error.
    static std::optional<WhisperResponse> decode(const QByteArray& body, QString* error);

    // True for the answer with which a server refuses the requested response format (newer
    // models take only "json" or "text"): HTTP 400 whose error names response_format.
    static bool rejectsResponseFormat(int httpStatus, const QByteArray& body);
};
