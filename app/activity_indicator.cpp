/*
 * Draws a ring of dots at angles set by a frame counter, which a timer advances. The timer doubles
 * as the running flag: painting and the accessible busy state both read it, so start() and stop()
 * switch it before they repaint and announce.
 */
#include "app/activity_indicator.h"

#include <QPainter>
#include <cmath>

#include "app/accessibility.h"
#include "session/busy_motion.h"

namespace treeclip::app {

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  timer_.setInterval(kFrameDelayMs);
  connect(&timer_, &QTimer::timeout, this, &ActivityIndicator::advance);
}

void ActivityIndicator::start() {
  frame_ = 0;
  timer_.start();
  update();
  announceBusy(*this);
}

void ActivityIndicator::stop() {
  timer_.stop();
  update();
  announceBusy(*this);
}

void ActivityIndicator::advance() {
  frame_ = (frame_ + 1) % kFrameCount;
  update();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
  if (!isAnimating()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  const QPointF centre(width() / 2.0, height() / 2.0);
  // At 32 x 32 the radius is 16 - 4 = 12, so a dot of radius 2.5 reaches 14.5 from the centre and
  // stays inside the widget.
  const double radius = std::min(width(), height()) / 2.0 - 4;
  for (int dot = 0; dot < session::busy_motion::kDots; ++dot) {
    const double angle = session::busy_motion::dotAngle(frame_, dot);
    const QPointF at = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    painter.drawEllipse(at, 2.5, 2.5);
  }
}

}  // namespace treeclip::app
