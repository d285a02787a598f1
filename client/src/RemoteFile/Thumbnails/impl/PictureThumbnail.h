#pragma once

#include "RemoteFile/Thumbnails/PictureThumbnail.h"

#include "cvn_platform_uikit/Graphics.h"

#include <filesystem>

namespace RemoteFile {

// Draws the whole source picture scaled into the whole target.
class ImagePainter final : public sciter::painter {
public:
    explicit ImagePainter(const sciter::image& source) : source(&source) {}
    void paint(sciter::graphics& gfx, unsigned width, unsigned height) override;

private:
    const sciter::image* source;  // the caller's; outlives the paint call
};

// Writes encoded bytes to a file; `written` tells whether they all reached it.
class ImageWriter final : public sciter::writer {
public:
    explicit ImageWriter(std::filesystem::path target) : path(std::move(target)) {}
    bool write(aux::slice<unsigned char> data) override;

    std::filesystem::path path;
    bool written = false;
};

// The size a picture of width x height is scaled to so that it fits 1000 x 800; no side below 1.
PictureThumbnail::Dimension scaledSize(uint32_t width, uint32_t height);

}  // namespace RemoteFile
