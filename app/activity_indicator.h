// ActivityIndicator: the 32 x 32 busy animation beside the search button. A
// loop of 75 frames of dots circling a centre, one frame per 50 ms tick of a
// timer on the UI thread; each start() begins again at the first frame, and a
// stopped indicator paints nothing, so the panel behind it shows through.
//
// Owned by its parent widget; UI thread only.
#pragma once

#include <QTimer>
#include <QWidget>

#include "session/busy_motion.h"

namespace treeclip::app {

class ActivityIndicator : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFrameCount = session::busy_motion::kFrames;
  static constexpr int kFrameDelayMs = session::busy_motion::kFrameMs;

  explicit ActivityIndicator(QWidget* parent = nullptr);

  void start();
  void stop();
  bool isAnimating() const { return timer_.isActive(); }
  int frame() const { return frame_; }

  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void advance();

  QTimer timer_;
  int frame_ = 0;
};

}  // namespace treeclip::app
