/*
 * Turns a picture into a thumbnail of bounded size and keeps its state behind one mutex.
 * initialize() either finds an earlier result through the info file or has createWork() decode the
 * picture, scale it when needed and, for a chat thumbnail, write the JPEG and then the info file.
 * load() and release() later bring a chat thumbnail's image into memory and drop it again. Files
 * are read and pictures decoded without the lock, which is taken to read or replace the state.
 * Changes to chat thumbnails are announced through functions posted to the main thread.
 */
#include "RemoteFile/Thumbnails/impl/PictureThumbnail.h"

#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/Thumbnails/PictureThumbnailFields.h"
#include "RemoteFile/Thumbnails/impl/FileNames.h"
#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"
#include "Utils/Text/Util.h"
#include "cvn_common/JSON/Document.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/ValueFieldSetter.h"
#include "cvn_webservices/rz/web/JsonFieldParser.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace RemoteFile {

namespace {

// Also stored in the info file and compared by loadInfo(), so changing it makes stored thumbnails
// be created anew. The 999 and 799 in createWork() are written separately and have to change with
// it.
constexpr PictureThumbnail::Dimension kCrop{1000, 800};
constexpr const char* kInfoName = kThumbnailInfoFileName;
constexpr const char* kScaledName = kThumbnailFileName;

ChatReleasePool& releasePool() {
    static ChatReleasePool pool;
    return pool;
}

std::string pathText(const std::filesystem::path& p) { return Path::toString(p); }

// The outcome of the load is not passed on; callers take an empty vector as failure.
std::vector<uint8_t> readAll(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    Binary::load(path, bytes);
    return bytes;
}

sciter::image decode(const std::vector<uint8_t>& bytes) {
    return sciter::image::load(aux::slice<unsigned char>{bytes.data(), bytes.size()});
}

// GIF and WebP may be animated: a still copy would lose that, so they are shown as they are.
bool neverScaled(const std::filesystem::path& picture) {
    std::string ext = pathText(picture.extension());
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == "gif" || ext == "webp";
}

bool nonZero(const PictureThumbnail::Dimension& d) { return d.width != 0 && d.height != 0; }

}  // namespace

void setChatReleasePool(ChatReleasePool pool) { releasePool() = std::move(pool); }

void ImagePainter::paint(sciter::graphics& gfx, unsigned width, unsigned height) {
    // Stretches the whole source over the target, so the proportions depend on the size
    // scaledSize() chose.
    gfx.draw_image(*source, 0, 0, width, height);
}

bool ImageWriter::write(aux::slice<unsigned char> data) {
    std::ofstream out;
    if (!Utils::ofOpenUTF8(out, pathText(path).c_str(), std::ios::out | std::ios::binary | std::ios::trunc)) {
        LOGF(Log::FLT, "[ImageWriter] failed to create '%s' file", pathText(path).c_str());
        return false;
    }
    out.write(reinterpret_cast<const char*>(data.start), std::streamsize(data.length));
    written = out.good();
    out.flush();
    out.close();
    return true;
}

// Limits the width first, then the height, keeping the ratio. 2000 x 4000 has r = 0.5, becomes
// 1000 x 2000 and then 400 x 800. For 20000 x 1 the height comes to 0.05, truncates to 0 and is
// raised to 1.
PictureThumbnail::Dimension scaledSize(uint32_t width, uint32_t height) {
    const double r = double(width) / double(height);
    uint32_t w0 = width, h0 = height;
    if (width > kCrop.width) {
        w0 = kCrop.width;
        h0 = uint32_t(double(kCrop.width) / r);
    }
    uint32_t w = w0, h = h0;
    if (h0 > kCrop.height) {
        w = uint32_t(r * double(kCrop.height));
        h = kCrop.height;
    }
    // A very long strip would truncate to a side of 0, which no picture can have.
    return {std::max<uint32_t>(w, 1), std::max<uint32_t>(h, 1)};
}

PictureThumbnail::PictureThumbnail(FileSystemWorker& worker, UCP::ChatID chatId) : chatId(chatId), worker(&worker) {}

void PictureThumbnail::initialize(const std::string& sid, const std::filesystem::path& folder,
                                  const std::filesystem::path& picture) {
    CVN_DCHECK_MAIN_THREAD();
    if (initialized) return;
    initialized = true;
    {
        Utils::LockGuard lock(mutex);
        state.sid = sid;
    }
    // These two paths are not guarded by the mutex: they are written once, before any work is
    // queued, and only read afterwards.
    this->folder = folder;
    imagePath = picture;
    if (isPersistent()) {
        {
            Utils::LockGuard lock(mutex);
            state.info.path = picture;
        }
        createWork();
        return;
    }
    // A stored result makes the thumbnail Ready at once, with no notification and no image in
    // memory until load() is called.
    if (loadInfo()) {
        Utils::LockGuard lock(mutex);
        state.status = Ready;
        return;
    }
    {
        Utils::LockGuard lock(mutex);
        state.status = Creating;
    }
    // The captured shared pointer keeps the thumbnail alive until the queued work has run.
    worker->post([self = shared_from_this()] { self->createWork(); });
}

PictureThumbnail::State PictureThumbnail::getState() const {
    Utils::LockGuard lock(mutex);
    return state;
}

void PictureThumbnail::createWork() {
    const std::vector<uint8_t> bytes = readAll(imagePath);
    if (bytes.empty()) {
        LOGF(Log::FLT, "[PictureThumbnail] failed to load data from '%s'", pathText(imagePath).c_str());
        reset();
        return;
    }
    const sciter::image picture = decode(bytes);
    unsigned w = 0, h = 0;
    if (!picture || !picture.dimensions(w, h)) {
        LOGF(Log::FLT, "[PictureThumbnail] failed to create image from '%s'", pathText(imagePath).c_str());
        reset();
        return;
    }
    // Exactly 1000 x 800 is not below these limits, so it takes the scaling path and comes out at
    // the same size.
    if ((w <= 999 && h <= 799) || neverScaled(imagePath)) {
        onCreateNoScaled(w, h, true, picture);
        return;
    }
    const Dimension size = scaledSize(w, h);
    const std::filesystem::path output = folder / kScaledName;
    sciter::image scaled = sciter::image::create(size.width, size.height, false);
    ImagePainter painter(picture);
    scaled.paint(&painter);
    if (!isPersistent()) {
        ImageWriter writer(output);
        scaled.save(writer, IMAGE_ENCODING_JPG, 100);
        if (!writer.written) {
            LOGF(Log::FLT, "[PictureThumbnail] failed to save image to '%s'", pathText(output).c_str());
            {
                Utils::LockGuard lock(mutex);
                state.status = Ready;
                // Without a JPEG the thumbnail still becomes Ready, showing the original at its
                // full size. No info file is written, so a later thumbnail for this folder tries
                // the scaling again.
                state.info = Info{kCrop, {w, h}, {w, h}, imagePath};
                state.image.clear();
            }
            notifyChanged();
            return;
        }
    }
    {
        Utils::LockGuard lock(mutex);
        state.status = Ready;
        state.info = Info{kCrop, {w, h}, size, output};
        // A persistent thumbnail has no JPEG to read back, so it keeps the image here; a chat
        // thumbnail gets its image through loadWork().
        if (isPersistent()) state.image = scaled;
    }
    // Comes after the state is set, because saveInfo() writes what state.info holds and takes the
    // lock itself.
    if (!isPersistent()) saveInfo();
    notifyChanged();
}

void PictureThumbnail::reset() {
    {
        Utils::LockGuard lock(mutex);
        // With None, load() and release() return without doing anything.
        state.status = None;
        state.sid.clear();
        state.info = Info{};
    }
    notifyChanged();
}

void PictureThumbnail::onCreateNoScaled(uint32_t width, uint32_t height, bool save, const sciter::image& picture) {
    {
        Utils::LockGuard lock(mutex);
        state.status = Ready;
        state.info = Info{kCrop, {width, height}, {width, height}, imagePath};
        // The picture is already decoded, so it is kept, and a load() that follows finds it and
        // queues nothing.
        state.image = picture;
    }
    if (save && !isPersistent()) saveInfo();
    notifyChanged();
}

bool PictureThumbnail::loadInfo() {
    const std::filesystem::path file = folder / kInfoName;
    std::ifstream in;
    if (!Utils::ifOpenUTF8(in, pathText(file).c_str(), std::ios::in | std::ios::binary)) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    Info info;
    const bool parsed = fromJSON(text, info);
    std::error_code ec;
    // Fields absent from the file stay zero or empty and are refused here. The error_code form of
    // exists() does not throw; a failed lookup counts as a missing file.
    if (parsed && info.crop == kCrop && nonZero(info.original) && nonZero(info.scaled) && !info.path.empty() &&
        std::filesystem::exists(info.path, ec) && !ec) {
        Utils::LockGuard lock(mutex);
        state.info.crop = info.crop;
        state.info.original = info.original;
        state.info.scaled = info.scaled;
        state.info.path = info.path;
        return true;
    }
    // The refused file is removed, and initialize() goes on to queue createWork(), which writes a
    // new one on success.
    Utils::unlinkUTF8(pathText(file).c_str());
    return false;
}

bool PictureThumbnail::saveInfo() {
    Info info;
    {
        Utils::LockGuard lock(mutex);
        // Copied under the lock so that the file is written without holding it. If the file cannot
        // be opened, nothing is stored and the thumbnail in memory stays usable.
        info = state.info;
    }
    std::ofstream out;
    const std::string file = pathText(folder / kInfoName);
    if (Utils::ofOpenUTF8(out, file.c_str(), std::ios::out | std::ios::binary | std::ios::trunc)) {
        out << toJSON(info);
        out.close();
    }
    return true;
}

void PictureThumbnail::load() {
    CVN_DCHECK_MAIN_THREAD();
    Utils::LockGuard lock(mutex);
    if (state.status == None || isPersistent()) return;
    // A load is already queued or running, so no second one is posted.
    if (loading) {
        releaseRequested = false;
        return;
    }
    if (state.image) return;
    // Set under the same lock as the checks above, before posting, so repeated calls queue one
    // load until loadWork() clears it.
    loading = true;
    worker->post([self = shared_from_this()] { self->loadWork(); });
}

void PictureThumbnail::loadWork() {
    std::filesystem::path path;
    {
        Utils::LockGuard lock(mutex);
        // For a scaled chat thumbnail this is the JPEG, otherwise the original picture.
        path = state.info.path;
    }
    sciter::image picture;
    const std::vector<uint8_t> bytes = readAll(path);
    if (bytes.empty()) {
        LOGF(Log::FLT, "[PictureThumbnail] failed to load data from '%s'", pathText(path).c_str());
    } else {
        picture = decode(bytes);
        if (!picture) LOGF(Log::FLT, "[PictureThumbnail] failed to create image from '%s'", pathText(path).c_str());
    }
    {
        Utils::LockGuard lock(mutex);
        // Cleared on failure too: the image is then empty, and the next load() tries again.
        loading = false;
        releaseRequested = false;
        state.image = picture;
    }
    if (!picture) return;
    notifyChanged();
    addToReleasePool();
}

void PictureThumbnail::release() {
    CVN_DCHECK_MAIN_THREAD();
    Utils::LockGuard lock(mutex);
    if (state.status == None) return;
    if (state.image) {
        // Only the image goes; status and info stay, so a chat thumbnail can be loaded again from
        // its path.
        state.image.clear();
    } else if (loading) {
        releaseRequested = true;
    }
}

void PictureThumbnail::notifyChanged() {
    if (isPersistent()) return;
    post_to_main_thread([self = shared_from_this()] {
        // The sid is read when the function runs, through a copy of the state, so the lock is not
        // held during the callback. With no status object registered the change goes unannounced.
        const std::string sid = self->getState().sid;
        if (IDownloadStatus* status = getDownloadStatus()) status->onDownloadComplete(sid, true);
    });
}

void PictureThumbnail::addToReleasePool() {
    if (isPersistent()) return;
    post_to_main_thread([self = shared_from_this()] {
        // The pool is looked up on the main thread, where it is also set, so it needs no lock; an
        // empty function is skipped.
        if (releasePool()) releasePool()(self->chatId, self);
    });
}

bool fromJSON(const std::string& text, PictureThumbnail::Info& info) {
    rapidjson::Document doc;
    const JSON::DocumentResult parsed = JSON::parseDocument(text, doc);
    if (!parsed) {
        LOGF(Log::FLT, "[PictureThumbnail] JSON parse error: %s at position: %zu", parsed.message().c_str(),
             parsed.offset());
        return false;
    }
    try {
        // A conversion error is logged but still returns true, leaving info partly filled;
        // loadInfo() decides by checking the fields.
        web::serialization::readRecord(doc, info);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "[PictureThumbnail]: JSON converting error: %s", e.what());
    }
    return true;
}

std::string toJSON(const PictureThumbnail::Info& info) {
    // Field names and order come from the fusion adaptation of Info, so renaming a field there
    // changes the stored format.
    return sciter::serialization::toValue(info).to_json_literal();
}

}  // namespace RemoteFile
