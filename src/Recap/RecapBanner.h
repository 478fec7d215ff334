#pragma once

// The one-row notice on the Control room page while a recap draft waits for the presenter's
// review: "Later" hides it, "Review" opens the draft on the Talks page. It takes no space while
// nothing waits. Also the recap's registration with the Control room page (the banner's slot and
// the post-talk link line).

#include <functional>

#include "UI/Style/Surfaces.h"

namespace qv {

class AppModel;
class Workspace;

class RecapBanner : public style::StyledBox {
 public:
  // openTalks switches the main window to the Talks page.
  RecapBanner(AppModel& model, std::function<void()> openTalks, QWidget* parent = nullptr);

  // The subtitle's size: the body size less 1.5 points, never under 10.
  static double subtitleSize(double bodySize);

 private:
  void rebuild();
  AppModel& model_;
  std::function<void()> openTalks_;
};

// Puts the banner into the Control room page's slot and hands the page the link window's end.
void registerRecapViews(Workspace& workspace);

}  // namespace qv
