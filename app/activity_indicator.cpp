#include "app/activity_indicator.h"

#include <QPainter>
#include <cmath>
#include <numbers>

#include "app/accessibility.h"

namespace treeclip::app {

namespace {

constexpr int kDots = 5;

// Where dot `dot` sits at `frame`: all dots run one lap per loop, each a
// little behind the one before, fast at the bottom of the lap and slow at the
// top, so they bunch up and spread out like a momentum animation.
double dotAngle(int frame, int dot) {
  const double t = static_cast<double>(frame) / ActivityIndicator::kFrameCount;
  const double lag = 0.06 * dot;
  double phase = t - lag;
  phase -= std::floor(phase);
  const double eased = phase - std::sin(2 * std::numbers::pi * phase) / (2 * std::numbers::pi);
  return 2 * std::numbers::pi * eased - std::numbers::pi / 2;
}

}  // namespace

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
  const double radius = std::min(width(), height()) / 2.0 - 4;
  for (int dot = 0; dot < kDots; ++dot) {
    const double angle = dotAngle(frame_, dot);
    const QPointF at = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    painter.drawEllipse(at, 2.5, 2.5);
  }
}

}  // namespace treeclip::app
