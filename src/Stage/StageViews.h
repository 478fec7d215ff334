#pragma once

// The element and overlay views of the stage canvas: immediate painters of one element in one
// rectangle. Internal to the canvas.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include "Shared/PollMath.h"
#include "Stage/StageCanvasRules.h"
#include "Stage/StageFrame.h"
#include "Stage/StageTheme.h"
#include "UI/Style/ColorToken.h"

namespace qv::StageViews {

QColor qc(const StageTheme::Color& c, double alphaFactor = 1);
QColor qc(const style::Rgba& c, double alphaFactor = 1);
QColor rgb(double r, double g, double b, double a = 1);
QRectF qr(const StageRect& r);
// The style's text colour, else `fallback`.
QColor ink(const ElementStyle& style, const StageTheme::Color& fallback);

void panel(QPainter& p, const QRectF& r, const StageTheme& theme, const ElementStyle& style, double canvasHeight,
           const std::optional<QColor>& fallback);
struct Chip {
  QString text;
  double size = 10;
  QColor fill, ink;
  bool squared = false;
  std::optional<QColor> outline;
  bool mono = false, sharp = false;
};
QSizeF chipSize(const Chip& c);
void chip(QPainter& p, QPointF topLeft, const Chip& c);
QSizeF auroraTagSize(const QString& code, double size);
void auroraTag(QPainter& p, QPointF topLeft, const QString& code, double size);
void auroraBackground(QPainter& p, const StageTheme& theme, Instant time, QSizeF size,
                      const std::vector<std::string>& langs);

struct SlideArgs {
  const StageSlideContent* content = nullptr;
  const StageSlideContent* previous = nullptr;
  double fade = 1;
  double u = 1;
  const StageTheme* theme = nullptr;
  const ElementStyle* style = nullptr;
  const StageShow* show = nullptr;
  StageInsets clear;
  // False while the zone moves (a layout morph): a picture scaled for one frame is not kept.
  bool settled = true;
};
void slideZone(QPainter& p, const QRectF& r, const SlideArgs& a);
// Slide pictures are kept scaled into their frames while they stay up; this empties that.
void clearPictureCache();
// Panels are kept as images in settled frames (no layout morph, which sizes them anew every
// frame); the canvas says which frame it draws, per thread.
void setSettledFrame(bool settled);
// Whether the panels drawn next sit over a slide zone: they then get a backing that keeps their
// text readable whatever the slide shows. Set by the canvas around each zone; this thread only.
void setOverSlide(bool over);
void clearPanelCache();

// What every zone's element is drawn with: the language shown, the canvas unit, the theme, the
// zone's style and the canvas height.
struct ZoneArgs {
  std::string lang;
  double u = 1;
  const StageTheme* theme = nullptr;
  const ElementStyle* style = nullptr;
  double canvasHeight = 1080;
};

struct CaptionArgs : ZoneArgs {
  explicit CaptionArgs(ZoneArgs zone) : ZoneArgs(std::move(zone)) {}
  const std::vector<StageCaption>* lines = nullptr;
  std::string presenterLang;
  std::vector<std::string> also;
  std::string speaker;
};
void captionBar(QPainter& p, const QRectF& r, const CaptionArgs& a);

// The author's round picture (a grey "?" when anonymous) and the likes badge, as the question
// cards and the scenes draw them.
void avatar(QPainter& p, QPointF topLeft, const Author& author, bool anonymous, double size);
QSizeF likesSize(std::int64_t likes, double u, StageLook look);
void likesPill(QPainter& p, QPointF topLeft, std::int64_t likes, double u, QColor color, StageLook look);

void blurbCard(QPainter& p, const QRectF& r, const QuestionFull& q, const std::string& lang, double u,
               const StageTheme& theme, const ElementStyle& style, double presence);
void qaRail(QPainter& p, const QRectF& r, const std::vector<QuestionFull>& questions, const std::string& lang, double u,
            const StageTheme& theme, const ElementStyle& style, const std::optional<std::string>& joinURL,
            double canvasHeight);
void joinCard(QPainter& p, const QRectF& r, const StageImage& qr, const std::optional<std::string>& url, double u,
              const StageTheme& theme, const ElementStyle& style, double canvasHeight);

struct PollArgs : ZoneArgs {
  explicit PollArgs(ZoneArgs zone) : ZoneArgs(std::move(zone)) {}
  const PollFull* poll = nullptr;
  std::vector<PollRow> rows;
  const std::map<std::string, double>* shown = nullptr;
  bool open = false;
  std::int64_t total = 0;
  std::optional<double> remaining, span;
};
void pollWidget(QPainter& p, const QRectF& r, const PollArgs& a);
QColor optionColor(const StageTheme& theme, int index);

void brandStrip(QPainter& p, const QRectF& r, const SeriesBranding& branding, const StageImage& logo,
                const std::vector<StageImage>& sponsors, double u, const StageTheme& theme, const ElementStyle& style,
                double canvasHeight);
void publicTimer(QPainter& p, const QRectF& r, const TalkTimer& timer, Instant now, double u, const StageTheme& theme,
                 const ElementStyle& style, double canvasHeight);
void cameraZone(QPainter& p, const QRectF& r, const StageImage& image, double u, const StageTheme& theme,
                const ElementStyle& style, double canvasHeight);
// The tally at its natural width for height 46u (`rect` gives the height and the anchor).
double liveTallyWidth(Instant time, std::int64_t attendees, double u, const StageTheme& theme);
void liveTally(QPainter& p, const QRectF& r, Instant time, std::int64_t attendees, double u, const StageTheme& theme);
void lowerThird(QPainter& p, const QRectF& r, const std::string& name, const std::string& title,
                const std::string& series, double u, const StageTheme& theme);

}  // namespace qv::StageViews
