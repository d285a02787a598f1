// Names that chats and peers hand us, made into names on disk: never a separator, never a name that leaves its
// folder, never longer than one entry may be.
#include "RemoteFile/Thumbnails/impl/FileNames.h"
#include "cvn_common/Protocols/HTTP/URL.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkEntry(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) abort();
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkEntry(RemoteFile::cacheName(text));
    checkEntry(RemoteFile::avatarFileName(text));
    const std::string allowed = RemoteFile::allowedName(text);
    if (allowed.size() != text.size() || allowed.find_first_of("\\/:*?\"<>|") != std::string::npos) abort();
    if (RemoteFile::isSafeEntryName(text)) checkEntry(text);
    // A peer's file name in a folder of the user's: one plain entry, no leading dot, with room for a number.
    const std::string base = RemoteFile::peerBaseName(text);
    if (!RemoteFile::isSafeEntryName(base) || base[0] == '.' || base.size() > 240) abort();
    if (base.find('\\') != std::string::npos) abort();
    const std::string numbered = RemoteFile::numberedName(base, 999);
    if (!RemoteFile::isSafeEntryName(numbered) || numbered[0] == '.') abort();
    const bool fetchable = RemoteFile::isFetchableUrl(text);
    const std::string host = Protocols::HTTP::urlHost(text);
    if (!fetchable && !host.empty()) abort();
    if (host.find_first_of("/?#@\\ ") != std::string::npos) abort();
    return 0;
}
