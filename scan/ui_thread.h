// What the worker needs of the UI: a way to run steps on the UI thread, and a
// sink for the rows. The window implements both with Qt; tests implement
// them with a plain thread and a counter, so the worker runs with no window.
#pragma once

#include <cstddef>
#include <functional>

namespace treeclip::scan {

class UiThread {
 public:
  virtual ~UiThread() = default;
  // Queues step to run on the UI thread, in order, and returns at once. May
  // be called from any thread. A step may be dropped when the UI is gone.
  virtual void post(std::function<void()> step) = 0;
};

// The list view as the worker sees it. Called on the UI thread only.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void beginUpdate() = 0;  // suspend repainting
  // The next `count` entries of the result list become rows.
  virtual void addRows(std::size_t count) = 0;
  virtual void endUpdate() = 0;  // resume repainting; the rows appear
};

}  // namespace treeclip::scan
