// The busy indicator's motion, one for both windows so they move alike: a
// loop of kFrames frames, one each kFrameMs, of kDots dots circling a
// centre. Pure; any thread.
#pragma once

#include <cmath>
#include <numbers>

namespace treeclip::session::busy_motion {

inline constexpr int kFrames = 75;
inline constexpr int kFrameMs = 50;
inline constexpr int kDots = 5;

// Where dot `dot` sits at `frame`, in radians clockwise on the screen from
// three o'clock: all dots run one lap per loop, each a little behind the one
// before, fast at the bottom of the lap and slow at the top, so they bunch up
// and spread out as a thing with momentum would.
inline double dotAngle(int frame, int dot) {
  const double t = static_cast<double>(frame) / kFrames;
  const double lag = 0.06 * dot;
  double phase = t - lag;
  phase -= std::floor(phase);
  const double eased = phase - std::sin(2 * std::numbers::pi * phase) / (2 * std::numbers::pi);
  return 2 * std::numbers::pi * eased - std::numbers::pi / 2;
}

}  // namespace treeclip::session::busy_motion
