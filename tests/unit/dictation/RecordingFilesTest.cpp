// The recording's WAV file, its level meter and the folder the recordings live in.
#include "dictation/AudioLevelMeter.h"
#include "dictation/RecordingStore.h"
#include "dictation/WavFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>

namespace {

QByteArray samples(std::initializer_list<qint16> values, int repeat = 1)
{
    QByteArray out;
    for (int r = 0; r < repeat; ++r) {
        for (const qint16 value : values) {
            char bytes[2];
            qToLittleEndian(value, bytes);
            out.append(bytes, 2);
        }
    }
    return out;
}

TEST(AudioLevelTest, DecibelsMapToLevelsSquaredBetweenMinus50And0)
{
    const std::pair<double, double> cases[] = {
        {-160, 0}, {-50, 0}, {-25, 0.25}, {-10, 0.64}, {0, 1}, {3, 1},
    };
    for (const auto& [decibels, level] : cases)
        EXPECT_NEAR(AudioLevelMeter::levelFromDecibels(decibels), level, 1e-12) << decibels;
}

TEST(AudioLevelTest, OneLevelPer50MsBlockFromTheSamplesRms)
{
    AudioLevelMeter meter(16000);
    // Full scale both ways: RMS 1, 0 dB, level 1. 1200 samples complete one block of 800.
    const QList<double> loud = meter.feed(samples({32767, -32768}, 600));
    ASSERT_EQ(loud.size(), 1);
    EXPECT_NEAR(loud.first(), 1.0, 1e-4);
    // The next block: the 400 full-scale samples left over and 400 at a tenth of full scale,
    // RMS sqrt(0.505), -2.97 dB.
    const QList<double> mixed = meter.feed(samples({3277, -3277}, 200));
    ASSERT_EQ(mixed.size(), 1);
    EXPECT_NEAR(mixed.first(), std::pow((50 + 10 * std::log10(0.505)) / 50, 2), 1e-3);
    // A tenth of full scale alone is -20 dB: ((-20 + 50) / 50)^2 = 0.36.
    const QList<double> quiet = meter.feed(samples({3277, -3277}, 400));
    ASSERT_EQ(quiet.size(), 1);
    EXPECT_NEAR(quiet.first(), 0.36, 0.001);

    // A sample split across two deliveries still counts once; silence is level 0.
    meter.reset();
    const QByteArray silence = samples({0}, 800);
    EXPECT_TRUE(meter.feed(silence.left(801)).isEmpty());
    EXPECT_EQ(meter.feed(silence.mid(801)), (QList<double>{0.0}));
    EXPECT_EQ(AudioLevelMeter::rmsDecibels(nullptr, 0), AudioLevelMeter::silenceDecibels);
}

class WavFileWriterTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("dictation_1.wav"));
};

TEST_F(WavFileWriterTest, WritesA16kHzMonoHeaderWithTheRealSizes)
{
    WavFileWriter writer;
    QString error;
    ASSERT_TRUE(writer.open(path, &error)) << error.toStdString();
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    EXPECT_TRUE(permissions & QFileDevice::ReadOwner);
    EXPECT_TRUE(permissions & QFileDevice::WriteOwner);
    EXPECT_FALSE(permissions &
                 (QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                  QFileDevice::ReadOther | QFileDevice::WriteOther));
    ASSERT_TRUE(writer.write(samples({1, -1, 2}), &error));
    ASSERT_TRUE(writer.write(samples({3}), &error));
    ASSERT_TRUE(writer.finish(&error)) << error.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QByteArray expected = QByteArray("RIFF") + QByteArray("\x2c\x00\x00\x00", 4) +
                                "WAVEfmt " + QByteArray("\x10\x00\x00\x00\x01\x00\x01\x00", 8) +
                                QByteArray("\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00", 12) +
                                "data" + QByteArray("\x08\x00\x00\x00", 4) + samples({1, -1, 2, 3});
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(WavFileWriter::header(8, 16000, 1), expected.left(44));
}

TEST_F(WavFileWriterTest, NeverOverwritesAndMendsAnUnfinishedFile)
{
    {
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
    }
    WavFileWriter writer;
    QString error;
    EXPECT_FALSE(writer.open(path, &error));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
    EXPECT_FALSE(WavFileWriter::repairHeader(path, &error));
    EXPECT_EQ(error, QStringLiteral("not a WAV recording"));

    // A recording whose process ended before finish(): sizes still 0 in the header.
    const QString unfinished = dir.filePath(QStringLiteral("dictation_2.wav"));
    {
        QFile file(unfinished);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WavFileWriter::header(0, 16000, 1) + samples({5, 6, 7}));
    }
    ASSERT_TRUE(WavFileWriter::repairHeader(unfinished, &error)) << error.toStdString();
    QFile mended(unfinished);
    ASSERT_TRUE(mended.open(QIODevice::ReadOnly));
    EXPECT_EQ(mended.read(44), WavFileWriter::header(6, 16000, 1));
}

class RecordingStoreTest : public testing::Test {
protected:
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("data/quillfen/recordings"));
    double now = 1718000000.1234;
    RecordingStore store{folder, [this] { return now; }};

    QString create()
    {
        const QString path = store.newRecordingPath();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
};

TEST_F(RecordingStoreTest, FolderIsPrivateAndNamesAreUniqueToTheMillisecond)
{
    QString error;
    ASSERT_TRUE(store.prepareDirectory(&error)) << error.toStdString();
    constexpr auto ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::ExeOther;
    EXPECT_TRUE(QFile::permissions(folder) & ownerOnly);
    EXPECT_FALSE(QFile::permissions(folder) & others);

    // A folder made readable by others meanwhile is made private again.
    QFile::setPermissions(folder, ownerOnly | others);
    ASSERT_TRUE(store.prepareDirectory(&error));
    EXPECT_FALSE(QFile::permissions(folder) & others);

    const QString first = create();
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("dictation_1718000000123.wav"));
    const QString second = create(); // same millisecond
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("dictation_1718000000123-2.wav"));
    now += 0.001;
    const QString third = create();
    EXPECT_EQ(QFileInfo(third).fileName(), QStringLiteral("dictation_1718000000124.wav"));
    EXPECT_EQ(store.recordings(), (QStringList{third, second, first}));
}

TEST_F(RecordingStoreTest, PruneKeepsTheNewestFiveAndWhatIsInUse)
{
    ASSERT_TRUE(store.prepareDirectory(nullptr));
    QStringList made;
    for (int i = 0; i < 8; ++i) {
        made.prepend(create());
        now += 1;
    }
    QFile other(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    store.prune(made.last()); // the oldest is being sent again
    EXPECT_EQ(store.recordings(), made.mid(0, 5) + QStringList{made.last()});
    EXPECT_TRUE(QFile::exists(other.fileName()));
}

} // namespace
