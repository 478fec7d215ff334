#include "Prep/TemplatesPage.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <atomic>
#include <memory>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Prep/PrepWiring.h"
#include "Prep/PrepPanels.h"
#include "Prep/PrepService.h"
#include "Prep/PrepStore.h"
#include "Prep/PreviewWorker.h"
#include "Prep/ReviewDraftsPage.h"
#include "Prep/ReviewRules.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/QtText.h"
#include "Slides/DeckIngest.h"
#include "Slides/SampleDeck.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/AdaptiveGrid.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"

namespace qv::review {

using namespace style;

const std::optional<std::pair<SlideDeck, std::filesystem::path>>& templatePreviewDeck() {
  static const std::optional<std::pair<SlideDeck, std::filesystem::path>> deck =
      []() -> std::optional<std::pair<SlideDeck, std::filesystem::path>> {
    const std::filesystem::path folder = std::filesystem::path(QDir::tempPath().toStdString()) /
                                         ("quorvella-template-previews-" + std::to_string(QCoreApplication::applicationPid()));
    // The imported sample deck is this process's own: gone with the application, not left in the
    // temporary folder by every run that showed the page.
    static std::filesystem::path made;
    made = folder;
    qAddPostRoutine([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    try {
      if (auto sample = SampleDeck::make(folder, &importDeckFile)) return std::make_pair(sample->deck, sample->folder);
    } catch (const std::exception&) {
    }
    return std::nullopt;
  }();
  return deck;
}

namespace {

// A template's preview: the rendered image at 16:9, or the sunken placeholder.
class Thumb : public StyledWidget {
 public:
  // The picture rendered in a style, or a null image for the placeholder.
  void setImage(QImage image, const std::string& style) {
    image_ = std::move(image);
    setProperty("previewStyle", image_.isNull() ? QString() : QString::fromStdString(style));
    scaled_ = QPixmap();
    // Scaled here, with the render, so the frame that shows the new previews only copies pixels.
    if (!image_.isNull() && !size().isEmpty()) scale();
    update();
  }
  bool hasImage() const { return !image_.isNull(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return int(w * 9.0 / 16.0); }
  QSize sizeHint() const override { return QSize(320, 180); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const StyleEnv e = env();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    const Shape shape = Shape::rounded(e.appStyle->radiusSmall);
    p.setClipPath(shape.path(r));
    if (image_.isNull()) {
      p.fillRect(r, e.color(e.appStyle->sunken));
    } else {
      if (scaled_.size() != size() * devicePixelRatioF()) scale();
      p.drawPixmap(r.topLeft(), scaled_);
    }
    p.setClipping(false);
    strokeInside(p, shape, r, e.color(e.appStyle->hairline), 1);
  }

 private:
  void scale() {
    const qreal ratio = devicePixelRatioF();
    scaled_ = QPixmap::fromImage(image_.scaled(size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    scaled_.setDevicePixelRatio(ratio);
  }
  QImage image_;
  QPixmap scaled_;
};

class TemplatesBody : public StyledBox {
 public:
  TemplatesBody(AppModel& model, Workspace* ws) : model_(model), ws_(ws) {
    auto* col = vbox(0);
    col->setContentsMargins(0, 0, 0, 0);
    // Cards in adaptive columns 300 to 420 wide, 16 apart, each row as tall as its tallest card.
    grid_ =
        new AdaptiveGrid({.minWidth = 300, .maxWidth = 420, .gap = 16, .hintWidth = 900, .evenRows = true});
    grid_->setObjectName("templateGrid");
    for (const TalkTemplate& t : TalkTemplates::all()) grid_->add(card(t));
    col->addWidget(grid_);
    col->addStretch(1);
  }

  void setStyleName(const std::string& style) {
    if (style == style_ && rendered_) return;
    style_ = style;
    render();
  }
  const std::string& styleName() const { return style_; }

  // Renders every template's preview in the current style on the preview worker, one after
  // the other; each card shows its picture as it comes back (the placeholder until then). A
  // style chosen meanwhile drops the renders of the earlier one that have not begun.
  void render() {
    rendered_ = true;
    const int round = ++round_;
    latest_->store(round);
    PrepService& prep = model_.prep();
    QPointer<TemplatesBody> self(this);
    for (std::size_t i = 0; i < TalkTemplates::all().size(); ++i) {
      TalkPlan plan = previewPlan(TalkTemplates::all()[i].plan, model_.config().presenterName, style_);
      PreviewWorker::shared().post([self, i, round, latest = latest_, render = prep.renderPreview,
                                    plan = std::move(plan), style = style_] {
        if (latest->load() != round) return;
        QImage image;
        // The sample deck is built with the first render, on this thread.
        const auto images = render ? render(plan, templatePreviewDeck(), {}, 640, false, false)
                                   : std::vector<PreviewImage>{};
        if (!images.empty())
          image.loadFromData(reinterpret_cast<const uchar*>(images.front().png.data()), int(images.front().png.size()),
                             "PNG");
        PreviewWorker::toMain([self, i, round, style, image = std::move(image)]() mutable {
          if (self && self->round_ == round) self->thumbs_[i]->setImage(std::move(image), style);
        });
      });
    }
  }

  void use(const TalkTemplate& t) {
    const TalkPlan plan = planFromTemplate(t.plan, model_.prepWiring().currentPlan(), style_);
    try {
      const TalkDraft d = model_.prep().store.create(plan, "Template: " + t.name, TalkDraft::Status::submitted);
      ReviewDraftsPage::selected() = d.id;
      if (ws_) ws_->setSelection(Destination::page("review-drafts"));
    } catch (const Err& e) {
      // A full disk or a Drafts folder that can't be written: no draft, and the presenter is told why.
      log("prep: couldn't file a draft from the template " + t.id + ": " + e.what());
      if (PrepPanels::dialogs().warn)
        PrepPanels::dialogs().warn("Couldn't use the template \u201C" + t.name + "\u201D", e.what());
    }
  }

 private:
  QWidget* card(const TalkTemplate& t) {
    auto* body = prepare::column(10);
    auto* thumb = new Thumb();
    thumb->setObjectName("templateThumb");
    thumbs_.push_back(thumb);
    body->layout()->addWidget(thumb);
    body->layout()->addWidget(prepare::smallText(qs(t.whenToUse), &AppStyle::inkSecondary, 0));
    auto* summary = prepare::smallText(qs(templateSummary(t)), &AppStyle::inkTertiary, 3);
    summary->setObjectName("templateSummary");
    body->layout()->addWidget(summary);
    auto* use = new PillButton("Use this template", PillButton::Kind::secondary);
    use->setObjectName(qs("use-" + t.id));
    const std::string id = t.id;
    connect(use, &StyledButton::clicked, this, [this, id] {
      if (const TalkTemplate* found = TalkTemplates::find(id)) this->use(*found);
    });
    auto* r = prepare::row(0);
    r->layout()->addWidget(use);
    static_cast<QHBoxLayout*>(r->layout())->addStretch(1);
    body->layout()->addWidget(r);
    auto* card = new StyledCard(qs(t.name), qs(t.icon), std::nullopt, body);
    card->setObjectName(qs("template-" + t.id));
    return card;
  }

  AppModel& model_;
  QPointer<Workspace> ws_;
  AdaptiveGrid* grid_;
  std::vector<Thumb*> thumbs_;
  std::string style_;
  bool rendered_ = false;
  int round_ = 0;
  // The round the worker's renders belong to; a job of an earlier one is skipped.
  std::shared_ptr<std::atomic<int>> latest_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace

QWidget* makeTemplatesPage(AppModel& model, Workspace* ws, bool scrolls) {
  auto* body = new TemplatesBody(model, ws);
  const std::string current(rawValue(migrated(AppearanceSettings::shared().stored().style)));
  auto* picker = new PillPicker({{"signal", "Signal", std::nullopt},
                                 {"native", "Native", std::nullopt},
                                 {"studio", "Studio", std::nullopt},
                                 {"aurora", "Aurora", std::nullopt}},
                                qs(current));
  picker->setObjectName("templateStyle");
  picker->setFixedWidth(320);
  QPointer<TemplatesBody> b(body);
  picker->onSelect = [b](const QString& id) {
    if (b) b->setStyleName(id.toStdString());
  };
  // Rendered once the page is up, then on every style change.
  QTimer::singleShot(0, body, [b, current] {
    if (b) b->setStyleName(current);
  });
  return new PageScaffold("Prepare \u00B7 start", "Talk templates",
                          QString("A starting plan for each kind of talk: stage, timer, polls and Q&A. Using one creates "
                                  "a draft you review before anything changes."),
                          scrolls, 1100, picker, body);
}

}  // namespace qv::review
