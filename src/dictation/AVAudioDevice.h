#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

// A microphone as the settings list it. Two records of the same device are equal (and hash
// alike) whatever their id, so a choice survives a new enumeration.
struct AVAudioDevice {
    QUuid id = QUuid::createUuid(); // for list views; fresh for every record
    QString deviceID;               // stable across launches
    QString name;                   // shown to the user

    bool operator==(const AVAudioDevice& other) const { return deviceID == other.deviceID; }
};

inline size_t qHash(const AVAudioDevice& device, size_t seed = 0)
{
    return qHash(device.deviceID, seed);
}
