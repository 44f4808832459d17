#include "dictation/WavFileWriter.h"

#include <QtEndian>

namespace {
constexpr int bitsPerSample = 16;

void appendLittleEndian32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLittleEndian16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// The sizes of the header: the RIFF chunk at offset 4 and the data chunk at offset 40.
bool writeSizes(QFile& file, qint64 dataBytes)
{
    char riff[4];
    char data[4];
    qToLittleEndian(static_cast<quint32>(36 + dataBytes), riff);
    qToLittleEndian(static_cast<quint32>(dataBytes), data);
    return file.seek(4) && file.write(riff, 4) == 4 && file.seek(40) && file.write(data, 4) == 4;
}
} // namespace

WavFileWriter::WavFileWriter(int sampleRate, int channels)
    : sampleRate_(sampleRate), channels_(channels)
{
}

WavFileWriter::~WavFileWriter()
{
    if (file_.isOpen())
        finish(nullptr);
}

QByteArray WavFileWriter::header(qint64 dataBytes, int sampleRate, int channels)
{
    const int blockAlign = channels * bitsPerSample / 8;
    QByteArray out;
    out.reserve(headerSize);
    out.append("RIFF");
    appendLittleEndian32(out, static_cast<quint32>(36 + dataBytes));
    out.append("WAVEfmt ");
    appendLittleEndian32(out, 16); // size of the format chunk
    appendLittleEndian16(out, 1);  // linear PCM
    appendLittleEndian16(out, static_cast<quint16>(channels));
    appendLittleEndian32(out, static_cast<quint32>(sampleRate));
    appendLittleEndian32(out, static_cast<quint32>(sampleRate * blockAlign));
    appendLittleEndian16(out, static_cast<quint16>(blockAlign));
    appendLittleEndian16(out, bitsPerSample);
    out.append("data");
    appendLittleEndian32(out, static_cast<quint32>(dataBytes));
    return out;
}

bool WavFileWriter::open(const QString& path, QString* error)
{
    const auto fail = [this, error](const QString& reason) {
        if (error)
            *error = reason;
        file_.close();
        return false;
    };
    file_.setFileName(path);
    dataBytes_ = 0;
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(file_.errorString());
    if (file_.write(header(0, sampleRate_, channels_)) != headerSize)
        return fail(file_.errorString());
    return true;
}

bool WavFileWriter::write(const QByteArray& pcm, QString* error)
{
    if (!file_.isOpen()) {
        if (error)
            *error = QStringLiteral("the recording file is not open");
        return false;
    }
    const qint64 written = file_.write(pcm);
    if (written > 0)
        dataBytes_ += written;
    if (written != pcm.size()) {
        if (error)
            *error = file_.errorString();
        return false;
    }
    return true;
}

bool WavFileWriter::finish(QString* error)
{
    if (!file_.isOpen())
        return true;
    const bool written = file_.flush() && writeSizes(file_, dataBytes_) && file_.flush();
    if (!written && error)
        *error = file_.errorString();
    file_.close();
    return written;
}

void WavFileWriter::discard()
{
    file_.close();
}

bool WavFileWriter::repairHeader(const QString& path, QString* error)
{
    QFile file(path);
    const auto fail = [error, &file](const QString& reason) {
        if (error)
            *error = reason.isEmpty() ? file.errorString() : reason;
        return false;
    };
    if (!file.open(QIODevice::ReadWrite))
        return fail({});
    const QByteArray head = file.read(headerSize);
    if (head.size() < headerSize || !head.startsWith("RIFF") || head.mid(8, 8) != "WAVEfmt " ||
        head.mid(36, 4) != "data")
        return fail(QStringLiteral("not a WAV recording"));
    const qint64 dataBytes = file.size() - headerSize;
    if (qFromLittleEndian<quint32>(head.constData() + 40) == dataBytes)
        return true;
    if (!writeSizes(file, dataBytes))
        return fail({});
    return true;
}
