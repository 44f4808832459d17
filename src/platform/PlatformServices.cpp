#include "platform/PlatformServices.h"

PlatformServices& PlatformServices::process()
{
    static PlatformServices services;
    return services;
}
