// ActivityIndicator1: the busy animation beside the search button, a
// control of its own window class. A loop of 75 frames of five black dots
// circling a centre, one frame per 50 ms tick of a timer on the UI thread;
// each start() begins again at the first frame, and a stopped indicator
// paints only the background it was given, so it cannot be seen.
//
// Owned by the form; its window is a child of a panel. UI thread only.
#pragma once

#include <windows.h>

#include "session/busy_motion.h"

namespace treeclip::win {

class ActivityIndicator {
 public:
  static constexpr int kFrameCount = session::busy_motion::kFrames;
  static constexpr int kFrameDelayMs = session::busy_motion::kFrameMs;

  ActivityIndicator() = default;
  ActivityIndicator(const ActivityIndicator&) = delete;
  ActivityIndicator& operator=(const ActivityIndicator&) = delete;

  // Its window, child id of parent, painted over background.
  HWND create(HINSTANCE instance, HWND parent, int id, HBRUSH background);
  HWND window() const { return window_; }

  void start();
  void stop();
  bool isAnimating() const { return animating_; }
  int frame() const { return frame_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void paint(HDC dc, const RECT& client) const;

  HWND window_ = nullptr;
  HBRUSH background_ = nullptr;
  int frame_ = 0;
  bool animating_ = false;
};

}  // namespace treeclip::win
