// Chat titles, which any member may set, read as generator commands: a command is taken only with its exact
// name, counts from 0 to the cap and something to make.
#include "Teamchat/Generator/ChatGenerator.h"

#include "cvn_common/Log/Logger.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string title(reinterpret_cast<const char*>(data), size);
    Controllers::ChatGenerator::GeneratorParams params;
    const bool taken = Controllers::ChatGenerator::parseCommand(title, params);
    if (!taken) return 0;
    if (title.rfind("generatemessages:", 0) != 0) abort();
    const int max = Controllers::ChatGenerator::kMaxCount;
    for (int count : {params.textCount, params.smallImageCount, params.largeImageCount})
        if (count < 0 || count > max) abort();
    if (params.textCount + params.smallImageCount + params.largeImageCount == 0) abort();
    return 0;
}
