/*
 * Loads a Haar cascade once and wraps it in a callable that evens out the contrast of a grey
 * picture, searches it for faces and returns the one with the largest area.
 */
#include "FrontalFaceFinder.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <memory>
#include <vector>

namespace cvn::effects {

FaceFinder frontalFaceFinder(const std::string& cascadePath) {
    auto cascade = std::make_shared<cv::CascadeClassifier>();
    if (!cascade->load(cascadePath)) return {};
    return [cascade](const uint8_t* grey, int width, int height, int stride) -> std::optional<FaceBox> {
        const cv::Mat view(height, width, CV_8UC1, const_cast<uint8_t*>(grey), size_t(stride));
        cv::Mat equalised;
        cv::equalizeHist(view, equalised);
        std::vector<cv::Rect> faces;
        // Faces under 24 by 24 pixels are ignored, and a candidate needs 4 overlapping neighbours
        // to count.
        cascade->detectMultiScale(equalised, faces, 1.1, 4, 0, cv::Size(24, 24));
        if (faces.empty()) return std::nullopt;
        const cv::Rect* best = &faces.front();
        // The strict comparison keeps the first of equally large faces.
        for (const auto& f : faces)
            if (f.area() > best->area()) best = &f;
        return FaceBox{best->x, best->y, best->width, best->height};
    };
}

}  // namespace cvn::effects
