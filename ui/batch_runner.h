// The run layer's batches run from the window: on a thread of their own while the event loop
// goes on, so that the window stays painted and Cancel and Esc reach the run.
#pragma once

#include "batch_run.h"

#include <cstddef>
#include <functional>

namespace zentrova {

class TGauge;

// Runs one batch at a time for the window, the gauge following it.
class TBatch_Runner {
public:
  explicit TBatch_Runner(TGauge& gauge);

  // Runs options through the run layer on a thread of its own and returns its Summary once it
  // has ended; the event loop runs meanwhile. Each Outcome and Note goes to on_event on this
  // thread, in the run's order. The gauge follows the files done and the Progress of those
  // under way out of files (0: not known; a Total event tells). A cancel since the last Reset
  // stops the run at once. Throws what on_event throws, once the run has stopped.
  batch::TBatch_Event Run(batch::TBatch_Options options, std::size_t files,
                          const std::function<void(const batch::TBatch_Event&)>& on_event);
  // Stops the run under way after the block in hand, and any run started until Reset.
  void Cancel();
  // Forgets a cancel, for the next command.
  void Reset() { Cancelled_ = false; }
  // A cancel came since the last Reset.
  bool Cancelled() const { return Cancelled_; }

private:
  TGauge& Gauge_;
  batch::TBatch_Run* Run_ = nullptr;
  bool Cancelled_ = false;
};

} // namespace zentrova
