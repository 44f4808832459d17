// The prompt list is a file users edit, back up and share: any bytes must decode or be refused,
// and what decodes must survive a round trip through the stored form.
#include "prompts/PromptManager.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto prompts = PromptManager::decodePromptList(bytes);
    if (!prompts)
        return 0;
    const auto again = PromptManager::decodePromptList(PromptManager::encodePromptList(*prompts));
    if (!again || *again != *prompts)
        __builtin_trap(); // what we store must read back the same
    return 0;
}
