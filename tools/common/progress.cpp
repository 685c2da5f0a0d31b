#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace quenver::tools {

Progress::Progress(long total)
    : enabled_(isatty(STDERR_FILENO) == 1), total_(total), start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() { Clear(); }

void Progress::Update(long done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && done != total_) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? double(done) / seconds : 0.0;
    if (total_ > 0) {
        std::fprintf(stderr, "\r%ld/%ld pictures, %.1f pictures/s\033[K", done, total_, rate);
    } else {
        std::fprintf(stderr, "\r%ld pictures, %.1f pictures/s\033[K", done, rate);
    }
    std::fflush(stderr);
    shown_ = true;
}

void Progress::Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace quenver::tools
