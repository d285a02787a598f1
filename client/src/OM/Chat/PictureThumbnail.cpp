#include "OM/Chat/PictureThumbnail.h"

#include "RemoteFile/Thumbnails/PictureThumbnailFields.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/fusion/include/adapt_struct.hpp>

#include <string>

// Keys of the pages' state map, in this order.
BOOST_FUSION_ADAPT_STRUCT(RemoteFile::PictureThumbnail::State, status, sid, info, image)

#include "cvn_platform_uikit/ValueFieldSetter.h"

namespace sciter {

value setter(RemoteFile::PictureThumbnail::Status status) {
    switch (status) {
        case RemoteFile::PictureThumbnail::Creating:
            return value("processing");
        case RemoteFile::PictureThumbnail::Ready:
            return value("ready");
        default:
            return value("none");
    }
}

value setter(const image& picture) {
    std::string url;
    if (!picture || imageServe(picture.handle(), &url) != GRAPHIN_OK) return value();
    return value(url);
}

}  // namespace sciter

namespace OM {

sciter::value PictureThumbnail::getState() {
    CVN_DCHECK_MAIN_THREAD();
    if (!thumbnail) return {};
    return sciter::serialization::toValue(thumbnail->getState());
}

void PictureThumbnail::load() {
    CVN_DCHECK_MAIN_THREAD();
    if (thumbnail) thumbnail->load();
}

void PictureThumbnail::release() {
    CVN_DCHECK_MAIN_THREAD();
    if (thumbnail) thumbnail->release();
}

som_passport_t* PictureThumbnail::asset_get_passport() const {
    using sciter::om::method;
    static sciter::om::passport_def def(
        "PictureThumbnail",
        {method<&PictureThumbnail::getState>("getState"), method<&PictureThumbnail::load>("load"),
         method<&PictureThumbnail::release>("release")},
        {});
    return def.get();
}

}  // namespace OM
