/*
 * Keeps one status line on standard error, rewritten in place by a carriage return and an erase to
 * the line's end. The constructor asks isatty once whether to draw at all and starts the clock
 * over which speeds are averaged. shown_ records that a line is on screen, so Clear, which the
 * destructor also calls, prints nothing when there is none.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

namespace quenver::tools {

Progress::Progress(long total, double picturesPerSecond, std::string label)
    : enabled_(isatty(STDERR_FILENO) == 1),
      total_(total),
      rate_(picturesPerSecond),
      label_(std::move(label)),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

Progress::~Progress() { Clear(); }

void Progress::Update(long done, double fraction) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // At most ten redraws a second, though the first call and the one where done reaches the total
    // get through.
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && done != total_) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double speed = seconds > 0 ? double(done) / seconds : 0.0;
    std::string line = "\r" + label_ + std::to_string(done);
    if (total_ > 0) line += "/" + std::to_string(total_);
    line += " pictures";
    char text[96];
    if (total_ > 0 || fraction >= 0) {
        const double percent = 100 * (total_ > 0 ? double(done) / double(total_) : fraction);
        std::snprintf(text, sizeof(text), " (%.0f%%)", percent > 100 ? 100.0 : percent);
        line += text;
    }
    std::snprintf(text, sizeof(text), ", %.1f pictures/s", speed);
    line += text;
    // At 50 pictures/s against a rate of 25 this adds "2.0x real time".
    if (rate_ > 0 && seconds > 0) {
        std::snprintf(text, sizeof(text), ", %.1fx real time", speed / rate_);
        line += text;
    }
    line += "\033[K";
    std::fputs(line.c_str(), stderr);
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
