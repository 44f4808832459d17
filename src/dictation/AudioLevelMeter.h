#pragma once

#include <QByteArray>
#include <QList>

// The input level for the waveform: the RMS of each block of 50 ms of samples in dBFS, mapped
// to 0..1 (-50 dB or less is 0, 0 dB is 1, squared in between so that speech stands out from
// the background).
class AudioLevelMeter final {
public:
    static constexpr int blockMs = 50;
    static constexpr double silenceDecibels = -160;

    explicit AudioLevelMeter(int sampleRate = 16000);

    // Takes signed 16-bit little-endian mono samples; returns the level of every block they
    // completed, oldest first.
    QList<double> feed(const QByteArray& pcm);
    void reset();

    // The RMS of the samples in dBFS (full scale is 32768); silenceDecibels for none or silence.
    static double rmsDecibels(const qint16* samples, qsizetype count);
    static double levelFromDecibels(double decibels);

private:
    int blockSamples_;
    QList<qint16> pending_;
    QByteArray partialSample_;
};
