#include "progress.h"

#include <cstdio>

namespace cli {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// 0:07, 12:34, 1:02:03.
std::string clock_time(double s) {
  const auto total = static_cast<unsigned long long>(s + 0.5);
  char buf[32];
  if (total >= 3600) {
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%llu:%02llu", total / 60, total % 60);
  }
  return buf;
}

}  // namespace

std::string human_size(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  // 999.5 and up would print as 1000 or 1024: the next unit reads better.
  while (bytes >= 999.5 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char buf[32];
  if (unit == 0) {
    std::snprintf(buf, sizeof buf, "%.0f B", bytes);
  } else {
    std::snprintf(buf, sizeof buf, bytes < 9.95 ? "%.1f %s" : "%.0f %s", bytes, kUnits[unit]);
  }
  return buf;
}

Progress::Progress(bool on, bool summary, std::optional<std::uint64_t> total)
    : on_(on), summary_(summary), total_(total), start_(Clock::now()) {
  if (on_) draw(start_);
}

Progress::~Progress() {
  wipe_line();
}

void Progress::add(std::size_t n) {
  done_ += n;
  if (!on_) return;
  const auto now = Clock::now();
  if (now - last_draw_ >= kRedrawEvery) draw(now);
}

void Progress::draw(Clock::time_point now) {
  last_draw_ = now;
  const double elapsed = seconds(now - start_);
  const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
  std::string line = "saferplus: " + human_size(static_cast<double>(done_));
  if (total_) {
    const std::uint64_t total = *total_;
    const auto percent = static_cast<unsigned>(
        done_ >= total ? 100 : static_cast<double>(done_) * 100 / static_cast<double>(total));
    line += " / " + human_size(static_cast<double>(total)) + "  " + std::to_string(percent) + "%";
    if (rate > 0 && done_ < total) {
      line += "  " + human_size(rate) + "/s  " +
              clock_time(static_cast<double>(total - done_) / rate) + " left";
    }
  } else if (rate > 0) {
    line += "  " + human_size(rate) + "/s";
  }
  // Spaces over whatever was longer before.
  const std::size_t width = line.size();
  if (width < shown_) line.append(shown_ - width, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  shown_ = width;
}

void Progress::wipe_line() {
  if (shown_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
  std::fflush(stderr);
  shown_ = 0;
}

void Progress::finish() {
  wipe_line();
  on_ = false;
  if (!summary_) return;
  const double elapsed = seconds(Clock::now() - start_);
  std::string line = "saferplus: " + human_size(static_cast<double>(done_));
  char buf[32];
  std::snprintf(buf, sizeof buf, " in %.1f s", elapsed);
  line += buf;
  if (elapsed > 0) line += ", " + human_size(static_cast<double>(done_) / elapsed) + "/s";
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace cli
