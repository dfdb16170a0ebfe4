// SPDX-License-Identifier: ISC
// The progress line of `saferplus encrypt|decrypt` on standard error:
//
//   saferplus: 412 MiB / 1.0 GiB  40%  196 MiB/s  0:03 left
//   saferplus: 412 MiB  196 MiB/s                 (input of unknown size)
//
// drawn from the start, redrawn at most ten times a second over itself
// (no escape sequences: a carriage return and spaces, so a log file reads
// as well as a terminal), fitted to the terminal's width (fields dropped
// as it narrows, so a redraw never wraps), and wiped when the run ends, by
// success, failure or a signal. A summary line may follow at the end.
#ifndef SAFERPLUS_TOOLS_PROGRESS_H
#define SAFERPLUS_TOOLS_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cli {

class Progress {
 public:
  // on: draw the line; summary: and print a summary at finish(). total: the
  // input's size, where known.
  Progress(bool on, bool summary, std::optional<std::uint64_t> total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // n more bytes of input done.
  void add(std::size_t n);
  // Wipes the line and prints the summary, if asked for.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void draw(Clock::time_point now);
  void wipe_line();

  bool on_, summary_;
  std::optional<std::uint64_t> total_;
  std::uint64_t done_ = 0;
  Clock::time_point start_, last_draw_;
  std::size_t shown_ = 0;  // width of the line on screen, 0 for none
};

// The pieces of a progress line; empty where not known.
struct ProgressFields {
  std::string done, total, percent, rate, left;  // "412 MiB", ..., "0:03"
};

// The columns of standard error's terminal, asked anew at each call; COLUMNS,
// or 80, where it tells none.
std::size_t terminal_columns();

// 0:07, 12:34, 1:02:03: a time left.
std::string clock_time(double seconds);

// The fullest line of those fields that fits in room columns (maybe "").
std::string fit_progress(const ProgressFields& fields, std::size_t room);

// 0 B, 1023 B, 1.5 KiB, 412 MiB, 1.0 GiB: three figures at most.
std::string human_size(double bytes);

}  // namespace cli

#endif
