#pragma once

// The Review drafts page (Prepare › Review drafts): the open drafts as chips, the decided ones
// on request, and the detail of the chosen one. And the banner other pages place near their
// top while drafts wait for review or the talk was set up from an approved draft.

#include <optional>
#include <string>

#include "Shared/Foundation/Uuid.h"

class QWidget;

namespace qv {
class AppModel;
class Workspace;
}  // namespace qv

namespace qv::review {

struct ReviewDraftsPage {
  // The one-shot hand-off of a draft to show, taken over when the page next comes on screen.
  static std::optional<Uuid>& selected();
};

QWidget* makeReviewDraftsPage(AppModel& model, Workspace* ws, bool scrolls);
// Draws nothing without a waiting draft or a prepared-talk record.
QWidget* makeDraftWaitingBanner(AppModel& model, Workspace* ws);

// The pages "review-drafts" and "talk-templates" and the Talk & languages banner.
void registerReviewViews(Workspace& workspace);

}  // namespace qv::review
