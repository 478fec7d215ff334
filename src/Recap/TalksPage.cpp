// Library › Talks: the session store's history on the left (series, events, sessions) and the
// chosen session's detail on the right. The choice is the recap model's, shared with the Talks
// window; with nothing chosen the detail invites to pick a talk or import a bundle.

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Recap/HistoryView.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"

namespace qv::library {

using namespace style;

namespace {

// Behind the history list: the aurora glass, nothing in the native style, the surface elsewhere.
class SidebarBack : public StyledBox {
 public:
  // The list starts directly in this widget's own layout with no glass. restyle() does the later
  // moves, so list_ sits in one of two layouts and glass_ says which.
  explicit SidebarBack(QWidget* list) : list_(list) {
    setObjectName("talksSidebar");
    setFixedWidth(290);
    vbox(0)->setContentsMargins(0, 0, 0, 0);
    layout()->addWidget(list_);
  }

 protected:
  // Switches between the two arrangements by moving the same list widget rather than building a
  // new one, so its state survives a change of style.
  void restyle() override {
    const bool aurora = st().id == AppStyleID::aurora;
    // Nothing to do when the glass is present exactly when aurora wants it. Past this line a style
    // other than aurora implies that glass_ is set, which the else branch relies on.
    if (aurora == (glass_ != nullptr)) return;
    if (aurora) {
      glass_ = new AuroraPanelView(1, 0, std::nullopt);
      glass_->vbox(0)->setContentsMargins(0, 0, 0, 0);
      // Adding the list to the glass's layout also makes it a child of the glass, taking it out of
      // this widget's own layout.
      glass_->layout()->addWidget(list_);
      layout()->addWidget(glass_);
    } else {
      // The list has to move back before the glass is deleted: Qt destroys children with their
      // parent, so the list would go with it.
      layout()->addWidget(list_);
      glass_->deleteLater();
      glass_ = nullptr;
    }
  }
  void paintEvent(QPaintEvent* e) override {
    const AppStyleID id = st().id;
    // Aurora and native skip the fill: the first has its glass panel on top, the second leaves
    // whatever lies behind visible.
    if (id != AppStyleID::aurora && id != AppStyleID::native) {
      QPainter p(this);
      p.fillRect(rect(), env().color(st().surface));
    }
    StyledBox::paintEvent(e);
  }

 private:
  QWidget* list_;
  AuroraPanelView* glass_ = nullptr;
};

// Puts the history, a hairline and the detail side by side. Only the detail column stretches. The
// body keeps no selection of its own; it refreshes the column when the recap model signals.
class TalksBody : public CanvasBackground {
 public:
  explicit TalksBody(AppModel& model) : model_(model), env_(TalksEnv::of(model)) {
    setObjectName("talksLibrary");
    auto* h = hbox(0);
    h->setContentsMargins(0, 0, 0, 0);
    sidebar_ = new HistorySidebar(env_);
    h->addWidget(new SidebarBack(sidebar_));
    h->addWidget(new Hairline(true));
    detail_ = new StyledBox();
    detail_->setObjectName("talksDetail");
    detail_->vbox(0)->setContentsMargins(0, 0, 0, 0);
    h->addWidget(detail_, 1);
    // Built here and not in the initialiser list because it needs detail_, which exists only now.
    // The first callable supplies the prompt, the second disposes of a widget.
    chosen_.emplace(env_, detail_, [this] { return makePrompt(); }, [](QWidget* w) { retireWidget(w); });
    // Two triggers lead to the same update: another session is chosen, or the recap model's
    // revision moves while the choice stays.
    connect(&model.recap(), &RecapModel::selectedChanged, this, [this] { chosen_->update(); });
    connect(&model.recap(), &RecapModel::revisionChanged, this, [this] { chosen_->update(); });
    // The signals report changes only, so a choice made before this page existed is picked up by
    // this first call.
    chosen_->update();
  }

  SessionDetail* detail() const { return chosen_->detail(); }

 private:
  // Returns a new widget without a parent; whoever calls it must place it. The equal stretches at
  // top and bottom hold the content in the vertical middle.
  QWidget* makePrompt() {
    auto* box = prepare::column(10);
    box->setObjectName("pickATalk");
    // The cast is unchecked, so it holds only while prepare::column() gives its box a QVBoxLayout.
    auto* l = static_cast<QVBoxLayout*>(box->layout());
    l->addStretch(1);
    l->addWidget(new SymbolView(
                     "rectangle.stack.person.crop", [](const StyleEnv&) { return FontSpec::system(30, FontWeight::light); },
                     [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); }),
                 0, Qt::AlignHCenter);
    auto* title = new TextBlock("Pick a talk");
    title->setFont([](const StyleEnv& e) { return e.appStyle->title(); });
    title->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
    l->addWidget(title, 0, Qt::AlignHCenter);
    auto* line = prepare::smallText("Review its recap, transcript and questions, export it, or run it again.",
                                    &AppStyle::inkSecondary, 0);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    l->addWidget(line, 0, Qt::AlignHCenter);
    auto* import = new PillButton("Import .quorvella\u2026", PillButton::Kind::ghost);
    import->setObjectName("import");
    import->setSymbol("square.and.arrow.down");
    // The guarded pointer turns null once the model is destroyed, so a late click does nothing.
    QPointer<AppModel> m(&model_);
    connect(import, &StyledButton::clicked, this, [m] {
      if (m) m->recap().importWithPanel();
    });
    l->addWidget(import, 0, Qt::AlignHCenter);
    l->addStretch(1);
    return box;
  }

  AppModel& model_;
  TalksEnv env_;
  HistorySidebar* sidebar_ = nullptr;
  StyledBox* detail_ = nullptr;
  std::optional<ChosenSessionColumn> chosen_;
};

}  // namespace

// The workspace and the flag are ignored here. The returned widget has no parent, so the caller
// takes it over.
QWidget* makeTalksPage(AppModel& model, Workspace*, bool) {
  // The router names the page it is given; the page's own name stays on the body inside.
  auto* holder = new StyledBox();
  holder->vbox(0)->setContentsMargins(0, 0, 0, 0);
  // Decided once, when the page is built. Both branches name their inner widget "talksLibrary", so
  // a lookup by that name finds one either way.
  if (!model.store()) {
    auto* box = new StyledBox();
    box->setObjectName("talksLibrary");
    box->vbox(0)->setContentsMargins(40, 40, 40, 40);
    box->layout()->addWidget(new EmptyNote("externaldrive.badge.exclamationmark", "Quorvella couldn't open its event store."));
    static_cast<QVBoxLayout*>(box->layout())->addStretch(1);
    holder->layout()->addWidget(box);
  } else {
    holder->layout()->addWidget(new TalksBody(model));
  }
  return holder;
}

}  // namespace qv::library
