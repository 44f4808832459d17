#pragma once

#include <QString>

// One microphone (audio input device) as the sound system lists it.
struct AudioInputDevice {
    QString deviceID; // stable across launches (the sound server's source name)
    QString name;     // the description shown to people

    bool operator==(const AudioInputDevice&) const = default;
};
