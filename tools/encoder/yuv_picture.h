// An 8-bit YUV 4:2:0 picture of any size: chroma planes of (width + 1) / 2 x (height + 1) / 2.
#ifndef QUENVER_TOOLS_YUV_PICTURE_H
#define QUENVER_TOOLS_YUV_PICTURE_H

#include <vector>

namespace quenver::tools {

struct YuvPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> y;
    std::vector<unsigned char> u;
    std::vector<unsigned char> v;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    void Allocate(int w, int h) {
        width = w;
        height = h;
        y.assign(std::size_t(w) * std::size_t(h), 0);
        u.assign(std::size_t(chromaWidth()) * std::size_t(chromaHeight()), 128);
        v.assign(u.size(), 128);
    }
};

}  // namespace quenver::tools

#endif
