#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvn::testing {

// Encoded pictures made at test time: the left half red, the right half blue. format: "png", "jpeg", "gif" or
// "webp" (WebP by libwebp, so that making one needs no decoder).
std::vector<uint8_t> makePicture(const std::string& format, unsigned width, unsigned height);
// A small picture of the format whose header announces width x height, its checksums kept valid: for decoders that
// must refuse it before they allocate. format: "png", "jpeg" or "gif" (a whole file: one 8 x 8 frame on a canvas of
// that size).
std::vector<uint8_t> announcePictureSize(const std::string& format, unsigned width, unsigned height);
// Whether this machine's GdkPixbuf can decode the format.
bool canDecodePicture(const std::string& format);

}  // namespace cvn::testing
