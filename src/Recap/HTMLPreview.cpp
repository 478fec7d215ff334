#include "Recap/HTMLPreview.h"

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

#include "Platform/OffscreenHtml/OffscreenPage.h"
#include "Platform/OffscreenHtml/RendererLost.h"
#include "Shared/Foundation/Log.h"

namespace qv {

namespace {
constexpr int maxHeight = 12'000;  // CSS pixels drawn at most; a longer page is cut
constexpr int settleMs = 120;      // typing settles before the page is drawn again
}  // namespace

HTMLPreview::HTMLPreview(QWidget* parent) : QWidget(parent) {
  setObjectName("htmlPreview");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

HTMLPreview::~HTMLPreview() = default;

void HTMLPreview::setHtml(const std::string& html) {
  if (html == last_) return;
  last_ = html;
  if (last_.empty()) return;
  ++loads_;
  schedule();
}

QSize HTMLPreview::sizeHint() const { return {300, image_.isNull() ? 260 : heightForWidth(300)}; }

int HTMLPreview::heightForWidth(int width) const {
  if (image_.isNull() || image_.width() == 0) return 260;
  return std::max(260, image_.height() * width / image_.width());
}

void HTMLPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!last_.empty() && event->size().width() != renderWidth_) schedule();
}

void HTMLPreview::schedule() {
  ++wanted_;
  const std::uint64_t generation = wanted_;
  QPointer<HTMLPreview> self(this);
  QTimer::singleShot(settleMs, this, [self, generation] {
    if (self && generation == self->wanted_ && !self->drawing_) self->drain();
  });
}

QCoro::Task<> HTMLPreview::drain() {
  QPointer<HTMLPreview> self(this);
  drawing_ = true;
  bool retried = false;
  while (self && drawn_ != wanted_) {
    const std::uint64_t generation = wanted_;
    const std::string html = last_;
    const int width = std::max(200, this->width());
    try {
      // A page whose browser went (another render hung it, or it died) is opened anew.
      if (page_ && !page_->alive()) page_.reset();
      if (!page_) {
        std::unique_ptr<OffscreenPage> opened = co_await OffscreenPage::open(QSize(width, 600), false);
        if (!self) co_return;
        page_ = std::move(opened);
      }
      std::shared_ptr<OffscreenPage> page = page_;  // alive for this render whatever happens to the view
      co_await page->resize(QSize(width, 600));
      co_await page->load(html);
      const json::Json height = co_await page->evaluate(
          "return Math.ceil(Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0));",
          std::chrono::seconds(10));
      const int h = std::clamp(height.is_number() ? height.get<int>() : 600, 1, maxHeight);
      co_await page->resize(QSize(width, h));
      const QByteArray png = co_await page->screenshot();
      if (!self) co_return;
      // Only the newest HTML is shown; an older render is dropped.
      if (generation == wanted_) {
        image_ = QImage::fromData(png, "PNG");
        renderWidth_ = width;
        updateGeometry();
        update();
        emit rendered();
      }
      drawn_ = generation;
      retried = false;
    } catch (const RendererLost& e) {
      if (!self) co_return;
      page_.reset();
      // Drawn again once on a new page; a second loss in a row gives up until the next change.
      if (!retried) {
        retried = true;
        continue;
      }
      log(std::string("recap preview: ") + e.what());
      drawn_ = generation;
    } catch (const std::exception& e) {
      if (!self) co_return;
      log(std::string("recap preview: ") + e.what());
      page_.reset();
      drawn_ = generation;
    }
  }
  if (self) drawing_ = false;
}

void HTMLPreview::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;  // nothing drawn behind the page until it paints
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const double scale = double(width()) / image_.width();
  p.drawImage(QRectF(0, 0, width(), image_.height() * scale), image_);
}

}  // namespace qv
