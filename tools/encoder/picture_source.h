// Still pictures in, moving YUV 4:2:0 frames out: JPEG (with libjpeg), PNG (with libpng) and
// binary PPM/PGM loading, and a window that pans (and optionally zooms) smoothly across the photo.
#ifndef QUENVER_TOOLS_PICTURE_SOURCE_H
#define QUENVER_TOOLS_PICTURE_SOURCE_H

#include <string>
#include <vector>

#include "yuv_picture.h"

namespace quenver::tools {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes per pixel, rows top down
};

// Decodes a JPEG (when built with libjpeg), a PNG (with libpng) or a binary PPM (P6) / PGM (P5)
// file, chosen by its first bytes. A damaged or cut-short file is an error.
bool DecodeImage(const unsigned char* data, std::size_t size, RgbImage* image, std::string* error);
bool DecodePnm(const unsigned char* data, std::size_t size, RgbImage* image, std::string* error);

// BT.601 studio range in integers: Y 16..235, Cb and Cr 16..240; each chroma sample from the
// average of its 2x2 pixels (the last column or row repeated for odd sizes).
void RgbToYuv420(const unsigned char* rgb, int width, int height, YuvPicture* out);

struct PanSettings {
    int width = 352;  // frame size
    int height = 288;
    int frames = 30;
    double scale = 0;    // photo pixels per frame pixel; 0: 1, or less when the window is larger
    double zoom = 1;     // the last frame shows the photo magnified by this much more
    double maxStep = 6;  // peak pan speed, frame pixels per frame
    bool box = false;    // a square moving against the pan on top of the photo
};

class PanSource {
public:
    PanSource(const RgbImage& photo, const PanSettings& settings);
    void Render(int index, YuvPicture* out);

private:
    const RgbImage& photo_;
    PanSettings settings_;
    double baseScale_ = 1;
    double fraction_ = 1;  // part of the full corner-to-corner path that keeps to maxStep
    std::vector<unsigned char> rgb_;
};

}  // namespace quenver::tools

#endif
