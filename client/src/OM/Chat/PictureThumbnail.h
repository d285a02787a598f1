#pragma once

#include "RemoteFile/Thumbnails/PictureThumbnail.h"

#include "cvn_platform_uikit/Value.h"

// The status names the pages read, declared before the record mappers are seen.
namespace sciter {
value setter(RemoteFile::PictureThumbnail::Status status);
// A held picture as the address the pages load it from; none as undefined.
value setter(const image& picture);
}  // namespace sciter

#include "cvn_platform_uikit/Om.h"

#include <memory>

namespace OM {

// A chat attachment's thumbnail as the pages see it: its state, and asking for its picture or letting it go.
// Several objects may share one thumbnail. Main thread only.
class PictureThumbnail : public sciter::om::asset<PictureThumbnail> {
public:
    explicit PictureThumbnail(std::shared_ptr<RemoteFile::PictureThumbnail> thumbnail)
        : thumbnail(std::move(thumbnail)) {}

    // Undefined without a thumbnail.
    sciter::value getState();
    void load();
    void release();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<RemoteFile::PictureThumbnail> thumbnail;
};

}  // namespace OM
