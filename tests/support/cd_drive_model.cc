#include "cd_drive_model.h"

#include <algorithm>
#include <cmath>

namespace kit_test {

namespace {

// The area of the disc's face a block takes, in mm², as r² grows by it.
constexpr double area_per_block =
    (outer_radius_mm * outer_radius_mm - inner_radius_mm * inner_radius_mm) / full_disc_blocks;

// The line through the two published figures: at a third of the stroke
// the average, at the whole stroke the full-stroke time.
constexpr double per_stroke_seconds = (full_stroke_seconds - average_access_seconds) * 3 / 2;
constexpr double fixed_seconds = full_stroke_seconds - per_stroke_seconds;

// Reading at constant angular velocity: a block at radius r passes at
// outer_speed·75·r/outer blocks a second, and a block is area_per_block /
// (2r) mm of radius, so a pass costs the same time for every mm of radius.
constexpr double seconds_per_mm = 2 * outer_radius_mm / (outer_speed * 75 * area_per_block);

// The curve of short seeks, half_turn + b·sqrt(x) + c·x, through the
// average at x = 1/3 and the full stroke at x = 1: with A and F what the
// two figures leave past half a turn, b/sqrt(3) + c/3 = A and b + c = F.
constexpr double half_turn = seconds_per_mm * track_pitch_mm / 2;
constexpr double sqrt_third = 0.57735026918962576;
constexpr double past_half_turn_at_third = average_access_seconds - half_turn;
constexpr double past_half_turn_at_full = full_stroke_seconds - half_turn;
constexpr double per_sqrt_stroke =
    (past_half_turn_at_third - past_half_turn_at_full / 3) / (sqrt_third - 1.0 / 3);
constexpr double per_stroke_at_speed = past_half_turn_at_full - per_sqrt_stroke;

}  // namespace

double radius_mm(std::uint64_t block) {
  return std::sqrt(inner_radius_mm * inner_radius_mm + area_per_block * static_cast<double>(block));
}

std::uint64_t block_at_stroke(double fraction) {
  const double r = inner_radius_mm + fraction * (outer_radius_mm - inner_radius_mm);
  return static_cast<std::uint64_t>(
      std::llround((r * r - inner_radius_mm * inner_radius_mm) / area_per_block));
}

double seek_seconds(std::uint64_t from, std::uint64_t to, SeekCurve curve) {
  const double stroke =
      std::abs(radius_mm(to) - radius_mm(from)) / (outer_radius_mm - inner_radius_mm);
  if (curve == SeekCurve::short_seeks) {
    return half_turn + per_sqrt_stroke * std::sqrt(stroke) + per_stroke_at_speed * stroke;
  }
  return fixed_seconds + per_stroke_seconds * stroke;
}

double half_turn_seconds() {
  return half_turn;
}

double transfer_seconds(std::uint64_t first, std::uint64_t end) {
  return end <= first ? 0 : seconds_per_mm * (radius_mm(end) - radius_mm(first));
}

void CdDriveModel::read(std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return;
  const std::uint64_t first = offset / block_bytes;
  read_blocks(first, (offset + length - 1) / block_bytes + 1 - first);
}

void CdDriveModel::read_blocks(std::uint64_t first, std::uint64_t count) {
  if (count == 0) return;
  const std::uint64_t end = first + count;
  reads_.emplace_back(first, end);
  if (first >= buffered_ && end <= head_) return;
  if (first >= buffered_ && first <= head_) {
    seconds_ += transfer_seconds(head_, end);
  } else {
    const double seek = seek_seconds(head_, first, curve_);
    const double through = first > head_ ? transfer_seconds(head_, first) : seek;
    if (first > head_ && through <= seek) {
      seconds_ += through;
    } else {
      seconds_ += seek;
      ++seeks_;
      buffered_ = first;
    }
    seconds_ += transfer_seconds(first, end);
  }
  head_ = end;
  if (head_ > buffer_blocks) buffered_ = std::max(buffered_, head_ - buffer_blocks);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> CdDriveModel::merged() const {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches = reads_;
  std::sort(stretches.begin(), stretches.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& [first, end] : stretches) {
    if (!out.empty() && first <= out.back().second) {
      out.back().second = std::max(out.back().second, end);
    } else {
      out.emplace_back(first, end);
    }
  }
  return out;
}

std::uint64_t CdDriveModel::distinct_blocks() const {
  std::uint64_t blocks = 0;
  for (const auto& [first, end] : merged()) blocks += end - first;
  return blocks;
}

double CdDriveModel::sweep_seconds() const {
  CdDriveModel sweep(curve_);
  for (const auto& [first, end] : merged()) sweep.read_blocks(first, end - first);
  return sweep.seconds();
}

}  // namespace kit_test
