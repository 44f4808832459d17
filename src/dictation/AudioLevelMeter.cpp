#include "dictation/AudioLevelMeter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

AudioLevelMeter::AudioLevelMeter(int sampleRate) : blockSamples_(sampleRate * blockMs / 1000)
{
    pending_.reserve(blockSamples_);
}

void AudioLevelMeter::reset()
{
    pending_.clear();
    partialSample_.clear();
}

QList<double> AudioLevelMeter::feed(const QByteArray& pcm)
{
    QList<double> levels;
    QByteArray bytes = partialSample_ + pcm;
    const qsizetype whole = bytes.size() / 2 * 2;
    partialSample_ = bytes.mid(whole);
    for (qsizetype offset = 0; offset < whole; offset += 2) {
        pending_.append(qFromLittleEndian<qint16>(bytes.constData() + offset));
        if (pending_.size() == blockSamples_) {
            levels.append(levelFromDecibels(rmsDecibels(pending_.constData(), pending_.size())));
            pending_.clear();
        }
    }
    return levels;
}

double AudioLevelMeter::rmsDecibels(const qint16* samples, qsizetype count)
{
    if (count <= 0)
        return silenceDecibels;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double value = samples[i] / 32768.0;
        sum += value * value;
    }
    const double rms = std::sqrt(sum / static_cast<double>(count));
    if (rms <= 0)
        return silenceDecibels;
    return std::max(silenceDecibels, 20 * std::log10(rms));
}

double AudioLevelMeter::levelFromDecibels(double decibels)
{
    if (decibels <= -50)
        return 0;
    if (decibels >= 0)
        return 1;
    const double scaled = (decibels + 50) / 50;
    return scaled * scaled;
}
