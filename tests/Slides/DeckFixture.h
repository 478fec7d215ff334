#pragma once

// Decks the deck view tests write: real PNG frames in a deck folder with its "deck.json", and a
// plain host that gives views the model, a style and a scheme.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>
#include <string>

#include "Shared/Slides/DeckFolder.h"
#include "Shared/Slides/SlideDeck.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"
#include "support/StyleHost.h"

namespace qv::test {

// A frame picture: a colour field with a large number on it.
inline FrameRef writeFrame(const std::filesystem::path& folder, const std::string& name, QColor color, int w = 1280,
                           int h = 720) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QPainter p(&image);
  p.setPen(Qt::white);
  QFont f;
  f.setPixelSize(h / 4);
  f.setBold(true);
  p.setFont(f);
  p.drawText(image.rect(), Qt::AlignCenter, QString::fromStdString(name));
  p.end();
  std::filesystem::create_directories(folder / "frames");
  const std::string relative = "frames/" + name + ".png";
  image.save(QString::fromStdString((folder / relative).string()));
  return FrameRef{relative, w, h};
}

inline Slide imageSlide(const std::filesystem::path& folder, const std::string& title, int frames, QColor color,
                        std::string notes = {}) {
  Slide s;
  s.title = title;
  s.notes = std::move(notes);
  for (int i = 0; i < frames; ++i) s.frames.push_back(writeFrame(folder, title + "-" + std::to_string(i + 1), color.lighter(100 + 25 * i)));
  return s;
}

inline StructuredSlide structuredForm(const std::string& title, std::int64_t builds = 0) {
  StructuredSlide st;
  st.kicker = "Chapter";
  st.title = title;
  for (std::int64_t b = 0; b <= builds; ++b) {
    SlideBlock block;
    block.kind = SlideBlock::Kind::list;
    RichText text;
    RichText::Run run;
    run.text = "Point " + std::to_string(b + 1);
    text.runs.push_back(run);
    block.paragraphs.push_back(text);
    block.build = b;
    st.blocks.push_back(block);
  }
  return st;
}

// Seven slides: three builds with notes, a plain slide, a structured one, a video slide, a
// web slide, a slide with a placed video, and one of a 4:3 picture.
inline SlideDeck sampleDeck(const std::filesystem::path& folder) {
  SlideDeck d;
  d.sourceName = "Field notes.pdf";
  d.renderer = "pdf";
  d.slides.push_back(imageSlide(folder, "Welcome", 3, QColor(0, 32, 96), "Ask who has used live captions."));
  d.slides.push_back(imageSlide(folder, "Privacy", 1, QColor(13, 64, 140)));
  Slide structured = imageSlide(folder, "Agenda", 1, QColor(69, 194, 249));
  structured.structured = structuredForm("Agenda", 2);
  d.slides.push_back(structured);
  Slide video;
  video.kind = Slide::Kind::video;
  video.title = "outtakes.mov";
  video.videoRef = VideoRef{"media/outtakes.mov", std::nullopt, "outtakes.mov"};
  d.slides.push_back(video);
  Slide web;
  web.kind = Slide::Kind::web;
  web.title = "Docs";
  web.url = "https://docs.example.com/guide?x=1";
  d.slides.push_back(web);
  Slide placed = imageSlide(folder, "Demo", 1, QColor(249, 96, 108));
  placed.videoRef = VideoRef{"media/demo.mp4", NormalizedRect{0.1, 0.2, 0.5, 0.5}, std::nullopt};
  d.slides.push_back(placed);
  Slide square;
  square.title = "Thanks";
  square.frames.push_back(writeFrame(folder, "Thanks", QColor(0, 120, 60), 800, 600));
  d.slides.push_back(square);
  DeckFolder::save(d, folder);
  return d;
}

// A plain host: the model, a style and a scheme for everything inside it.
struct Host : StyleHost {
  Host(AppModel* model, QWidget* view, QSize size, const style::AppStyle& s = style::AppStyle::native(),
       style::ColorScheme scheme = style::ColorScheme::dark, bool skin = false)
      : StyleHost(model, view, size, s, scheme, {.palette = true, .skin = skin}) {}
  static void settle() { StyleHost::settle(3); }
};

// Renders are kept only when QV_SLIDES_RENDERS names a folder to look at them in.
inline void keepRender(const QImage& image, const QString& name) {
  const QString dir = QString::fromLocal8Bit(qgetenv("QV_SLIDES_RENDERS"));
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  image.save(dir + "/" + name + ".png");
}

}  // namespace qv::test
