// Whatever an update server sends must parse to releases or a reason, never crash.
#include "updates/AppVersion.h"
#include "updates/Appcast.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto appcast = Appcast::parse(document, &error);
    if (!appcast) {
        if (error.isEmpty())
            __builtin_trap(); // a failure must say why
        return 0;
    }
    const auto newest = appcast->newest();
    for (const AppcastItem& item : appcast->items) {
        // The order of versions is antisymmetric.
        const int forward = AppVersion::compare(item.displayVersion(), QStringLiteral("1.0.0"));
        const int backward = AppVersion::compare(QStringLiteral("1.0.0"), item.displayVersion());
        if ((forward > 0) != (backward < 0) || (forward == 0) != (backward == 0))
            __builtin_trap();
        if (newest && AppVersion(newest->displayVersion()) < AppVersion(item.displayVersion()))
            __builtin_trap(); // newest is the highest
        (void)item.releasePage();
    }
    return 0;
}
