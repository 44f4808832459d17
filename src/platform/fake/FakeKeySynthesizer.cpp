#include "platform/fake/FakeKeySynthesizer.h"

#include <utility>

bool FakeKeySynthesizer::postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags)
{
    if (failingKeyCode && *failingKeyCode == virtualKeyCode)
        return false;
    const Press press{virtualKeyCode, modifierFlags};
    presses.append(press);
    if (onPress)
        onPress(press);
    return true;
}

void FakeKeySynthesizer::whenReadyToType(std::function<void()> ready)
{
    if (holdingKeys) {
        waiting_.append(std::move(ready));
        return;
    }
    ready();
}

void FakeKeySynthesizer::releaseKeys()
{
    holdingKeys = false;
    const QList<std::function<void()>> waiting = std::exchange(waiting_, {});
    for (const std::function<void()>& ready : waiting)
        ready();
}
