#include "platform/fake/FakeKeySynthesizer.h"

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
