// SPDX-License-Identifier: ISC
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "signal_cleanup.h"

namespace cli {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

// The columns standard error's terminal has, asked at each redraw so a
// resized window is followed; COLUMNS, or 80, where it says nothing (not a
// terminal, or one of no size, as a bare pseudo-terminal is).
std::size_t terminal_columns() {
  struct winsize ws {};
  if (ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0 && n < 10000) return static_cast<std::size_t>(n);
  }
  return 80;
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

std::string fit_progress(const ProgressFields& f, std::size_t room) {
  // From the whole line down, as pv and curl shorten theirs: the rate goes
  // first, then the tool's name, then the sizes, and what is left is the
  // percent and the time left, or for a stream the bytes done.
  const std::string name = "saferplus: ";
  std::vector<std::string> candidates;
  if (f.total.empty()) {
    const std::string rate = f.rate.empty() ? "" : "  " + f.rate;
    candidates = {name + f.done + rate, name + f.done, f.done};
  } else {
    const std::string sizes = f.done + " / " + f.total + "  " + f.percent;
    const std::string left = f.left.empty() ? "" : "  " + f.left + " left";
    const std::string rate = f.rate.empty() ? "" : "  " + f.rate;
    candidates = {name + sizes + rate + left,
                  name + sizes + left,
                  sizes + left,
                  f.percent + left,
                  f.percent + (f.left.empty() ? "" : " " + f.left),
                  f.percent};
  }
  for (const std::string& c : candidates) {
    if (c.size() <= room) return c;
  }
  return "";
}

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
  if (on_) {
    signal_cleanup::install();
    draw(start_);
  }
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
  ProgressFields f;
  f.done = human_size(static_cast<double>(done_));
  if (rate > 0) f.rate = human_size(rate) + "/s";
  if (total_) {
    const std::uint64_t total = *total_;
    const auto percent = static_cast<unsigned>(
        done_ >= total ? 100 : static_cast<double>(done_) * 100 / static_cast<double>(total));
    f.total = human_size(static_cast<double>(total));
    f.percent = std::to_string(percent) + "%";
    if (rate > 0 && done_ < total) {
      f.left = clock_time(static_cast<double>(total - done_) / rate);
    } else {
      f.rate.clear();
    }
  }
  // One column short of the width: a character in the last one leaves some
  // terminals on the next line.
  const std::size_t columns = terminal_columns();
  std::string line = fit_progress(f, columns > 1 ? columns - 1 : 0);
  // Spaces over whatever was longer before, and no more than the terminal
  // now has: a window made narrower has already rewrapped the old line.
  const std::size_t width = line.size();
  const std::size_t cover = std::min(std::max(width, shown_), columns > 1 ? columns - 1 : 0);
  if (width < cover) line.append(cover - width, ' ');
  // The handlers wipe what may be on screen whenever a signal comes.
  signal_cleanup::set_line_width(cover);
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  shown_ = width;
  signal_cleanup::set_line_width(width);
}

void Progress::wipe_line() {
  if (shown_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
  std::fflush(stderr);
  shown_ = 0;
  signal_cleanup::set_line_width(0);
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
