#pragma once

// Names on disk for what chats bring: attachment names, storage ids and the cache names of downloaded pictures.

#include <string>

namespace RemoteFile {

// The files beside an attachment. The colon is one of the characters allowedName replaces, so no stored
// attachment can take these names.
inline constexpr const char* kThumbnailFileName = ":thumbnail.jpg";
inline constexpr const char* kThumbnailInfoFileName = ":thumbnail.info";
// The link file of an attachment this client sent: the path of the file it attached.
inline constexpr const char* kUploadLinkFileName = ":upload.link";

// The name with each of \ / : * ? " < > | replaced by an underscore; all else kept.
std::string allowedName(const std::string& name);
// A peer's file name as one entry of a folder of the user's: its last part after any / or \, without leading
// dots, control characters and the entries "." and ".."; cut to 240 bytes keeping its extension; "file" when
// nothing is left.
std::string peerBaseName(const std::string& name);
// "name (n).ext" of "name.ext" (the extension from the last dot); the name itself for 0.
std::string numberedName(const std::string& name, unsigned n);
// False for a name that cannot be one entry of a folder: empty, ".", "..", over 255 bytes, or holding a slash or a
// control character. Storage ids and attachment names are refused with it.
bool isSafeEntryName(const std::string& name);
// The URL without / : " * ? < > |, so that two URLs differing only in those share one cache entry.
std::string normalizeUrl(const std::string& url);
// The cache entry's name of a downloaded picture: normalizeUrl, or the URL's SHA-256 in hexadecimal where that would
// not be a safe entry name.
std::string cacheName(const std::string& url);
// An avatar's file name: the URL after its last slash, made safe as cacheName does.
std::string avatarFileName(const std::string& url);
// Only http and https addresses are fetched.
bool isFetchableUrl(const std::string& url);

}  // namespace RemoteFile
