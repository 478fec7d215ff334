#pragma once

// A page of HTML shown as a picture: drawn by the offscreen browser at the view's width, scaled
// to fit, and drawn again when the HTML or the width changes; the newest HTML wins over renders
// still on their way. The same HTML twice is not drawn again, and empty HTML never loads.

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

namespace qv {

class OffscreenPage;

class HTMLPreview : public QWidget {
  Q_OBJECT
 public:
  explicit HTMLPreview(QWidget* parent = nullptr);
  ~HTMLPreview() override;

  void setHtml(const std::string& html);
  // The HTML last handed over (empty at first).
  const std::string& last() const { return last_; }
  // How many times a new HTML text was taken for drawing.
  int loads() const { return loads_; }
  const QImage& image() const { return image_; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  // A render finished and the picture shows it.
  void rendered();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void schedule();
  QCoro::Task<> drain();

  std::string last_;
  int loads_ = 0;
  std::uint64_t wanted_ = 0;  // bumped by every change of HTML or width
  std::uint64_t drawn_ = 0;
  bool drawing_ = false;
  int renderWidth_ = 0;
  QImage image_;
  std::shared_ptr<OffscreenPage> page_;
};

}  // namespace qv
