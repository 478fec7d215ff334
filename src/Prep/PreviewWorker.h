#pragma once

// The one thread on which stage previews are rendered (a draft's detail, the templates page,
// an agent's render_stage_preview). Renders run there one after the other, so its font and drawing caches stay
// warm and the main thread only shows the pictures that come back. Made on first use; it ends
// when the application quits, after the render under way (waited for until the quit deadline),
// before the fonts it paints with go.

#include <functional>

namespace qv::review {

class PreviewWorker {
 public:
  static PreviewWorker& shared();

  // Runs work on the worker, after what was posted before it. Nothing runs once the
  // application is quitting.
  void post(std::function<void()> work);
  // Runs done on the main thread; a worker job hands its result back with it. The job checks
  // there, with a QPointer taken on the main thread, that its receiver still exists.
  static void toMain(std::function<void()> done);

 private:
  PreviewWorker();
  struct State;
  State* state_;
};

}  // namespace qv::review
