// The inspector for a show picked on the Shows page: a read-only summary of the show as the
// library stores it (name, series, one preview per layout, polls, sections and Q&A length).
// It reads the library again on every draw, so a change saved elsewhere shows at once.

#include <QPointer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Shared/Foundation/QtText.h"
#include "Stage/LayoutThumb.h"
#include "Stage/StageController.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/Library/LibraryRules.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/ListViews.h"

namespace qv::library {

using namespace style;

namespace {

class ShowInspector : public prepare::PageBody {
 public:
  ShowInspector(AppModel& model, std::string id) : PageBody(model, nullptr), id_(std::move(id)) {
    setObjectName("showInspector");
    // The open show is saved at each change; its next draw reads the saved document.
    if (StageController* c = stageOf(model)) follow(c, &StageController::showChanged);
  }

 protected:
  void showEvent(QShowEvent* e) override {
    PageBody::showEvent(e);
    scheduleRebuild();
  }

  void build(QVBoxLayout* col) override {
    col->setSpacing(12);
    std::optional<StageShow> found;
    if (StageController* c = stageOf(model())) {
      for (StageShow& s : c->store().list()) {
        if (s.id.string() == id_) {
          found = std::move(s);
          break;
        }
      }
    }
    if (!found) {
      col->addWidget(new EmptyNote("square.dashed", "Show not found."));
      return;
    }
    const StageShow& show = *found;
    auto* name = new TextBlock(qs(show.name));
    name->setObjectName("showName");
    name->setFont([](const StyleEnv& e) { return e.appStyle->title(); });
    name->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
    name->setMaxLines(2);
    col->addWidget(name);
    auto* series = prepare::smallText(qs(seriesText(show.branding.seriesName)), &AppStyle::inkSecondary);
    series->setObjectName("series");
    col->addWidget(series);
    col->addWidget(new SectionLabel("Layouts"));
    for (const StageLayout& l : show.layouts) {
      auto* block = prepare::column(4);
      block->setObjectName(qs("layout-" + l.id.string()));
      block->layout()->addWidget(new LayoutThumb(show, l, 250));
      auto* caption = prepare::row(0);
      auto* h = static_cast<QHBoxLayout*>(caption->layout());
      h->addWidget(prepare::smallText(qs(l.name), &AppStyle::ink));
      h->addStretch(1);
      auto* purpose = prepare::smallText(qs(purposeText(l.purpose)), &AppStyle::inkTertiary);
      purpose->setObjectName("purpose");
      h->addWidget(purpose);
      block->layout()->addWidget(caption);
      col->addWidget(block);
    }
    col->addWidget(new SectionLabel("Polls & sections"));
    auto* counts = prepare::smallText(qs(pollsAndSections(show)), &AppStyle::inkSecondary);
    counts->setObjectName("counts");
    col->addWidget(counts);
  }

 private:
  std::string id_;
};

}  // namespace

QWidget* makeShowInspector(AppModel& model, const std::string& id) { return new ShowInspector(model, id); }

}  // namespace qv::library
