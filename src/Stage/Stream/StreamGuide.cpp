/*
 * Collects the setup steps as plain data and gives them out in two forms, as text lines and as
 * dialog widgets. contentOf() reads the output size, safe area, mode and layout from the stream
 * model. lines() and rebuild() both walk its result in the same order: the browser source, the
 * optional slots, then the other feeds. rebuild() runs once at construction and again at each
 * settingsChanged, so the mode's wording follows the switch. The main heading is not part of the
 * content; each form writes it itself.
 */
#include "Stage/Stream/StreamGuide.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Stage/Stream/StreamDocs.h"
#include "Stage/Stream/StreamModel.h"
#include "UI/Style/WindowInk.h"

namespace qv {

namespace {

// The steps carry no numbers; lines() and rebuild() each count them from 1 within their section.
struct Section {
  std::string title;
  std::vector<std::string> steps;
};

struct Content {
  std::vector<Section> before;  // up to the slots block
  // Heading and lines, without step numbers. Empty in overlay mode, without a layout, or when the
  // layout yields no slots, so the heading never stands without a line below it.
  std::optional<std::pair<std::string, std::vector<std::string>>> slotBlock;
  std::vector<Section> after;
};

// Takes a fresh reading of the model at each call and keeps nothing.
Content contentOf(StreamModel& stream) {
  const auto output = stream.streamOutput();
  // Without a stream output the guide assumes 1920 × 1080 and a uniform safe area of 0.05. The
  // same w and h go into the browser source's size and into the slots, so the slot pixels fit the
  // canvas the reader was told to set.
  const std::int64_t w = output ? output->width : 1920, h = output ? output->height : 1080;
  const SafeArea safe = output ? output->safeArea : SafeArea::uniform(0.05);
  const bool overlay = stream.settings().mode == StreamMode::overlay;
  const std::string name = StreamModel::outputName;
  Content c;
  c.before.push_back(
      {"Browser source (recommended)",
       {"Turn on Browser source here, go live, then click Copy URL.", "In OBS: Sources \u2192 + \u2192 Browser. Paste the URL.",
        "Width " + std::to_string(w) + ", Height " + std::to_string(h) + ".",
        "Custom CSS: delete everything in the box (leave it empty).",
        "Turn OFF \u201CShutdown source when not visible\u201D so captions keep up while you switch scenes.",
        overlay ? "Overlay mode: put the browser source ABOVE your camera and slides."
                : "Full mode: the page draws the background and live elements; add your slides/camera above it in the "
                  "slots below."}});
  // Slots matter only in full mode, where the presenter's own sources lie above the page. In
  // overlay mode the page lies on top of them.
  if (!overlay) {
    if (const auto layout = stream.currentLayout()) {
      std::vector<std::string> lines;
      for (const auto& slot : StreamDocs::guideSlots(*layout, w, h, safe)) lines.push_back(StreamDocs::guideLine(slot));
      if (!lines.empty())
        c.slotBlock.emplace("Slots for OBS sources (pixels at " + std::to_string(w) + "\u00D7" + std::to_string(h) + ")",
                            std::move(lines));
    }
  }
  c.after.push_back({"Virtual camera",
                     {"Turn on Virtual camera and start the stage (Stage control).",
                      "In OBS: Sources \u2192 + \u2192 Video Capture Device (V4L2) \u2192 \u201C" + name +
                          "\u201D. Zoom/Meet/Teams: pick it as your camera."}});
  c.after.push_back({"NDI (OBS on another computer)",
                     {"Install NDI Tools on this computer and the DistroAV plugin in OBS.",
                      "Turn on NDI and start the stage. In OBS: Sources \u2192 + \u2192 NDI Source \u2192 \u201C" + name +
                          "\u201D."}});
  return c;
}

}  // namespace

std::vector<std::string> StreamGuide::lines(StreamModel& stream) {
  const Content c = contentOf(stream);
  std::vector<std::string> out{"Add Quorvella to OBS"};
  // A section with two steps gives three lines: the title, then "1. …" and "2. …".
  auto add = [&](const Section& s) {
    out.push_back(s.title);
    for (std::size_t i = 0; i < s.steps.size(); ++i) out.push_back(std::to_string(i + 1) + ". " + s.steps[i]);
  };
  for (const auto& s : c.before) add(s);
  if (c.slotBlock) {
    out.push_back(c.slotBlock->first);
    for (const auto& l : c.slotBlock->second) out.push_back(l);
  }
  for (const auto& s : c.after) add(s);
  return out;
}

StreamGuide::StreamGuide(StreamModel& stream, QWidget* parent) : QDialog(parent), stream_(&stream) {
  setWindowTitle("Add Quorvella to OBS");
  setWindowModality(Qt::WindowModal);
  setFixedWidth(520);
  // The layout has to be in place before rebuild(), which casts the dialog's layout without a
  // check.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(14);
  rebuild();
  connect(&stream, &StreamModel::settingsChanged, this, &StreamGuide::rebuild);
}

void StreamGuide::rebuild() {
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  // takeAt hands the item over to the caller, so it is deleted here; deleting an item does not
  // delete its widget, which therefore gets its own deleteLater.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    if (QLayout* l = item->layout()) {
      while (QLayoutItem* inner = l->takeAt(0)) {
        if (inner->widget()) inner->widget()->deleteLater();
        delete inner;
      }
    }
    delete item;
  }
  // The dialog does not own the stream model; once that is gone there is no content to read.
  if (!stream_) return;
  // Sizes are relative to the label's default font: 5 points more for the heading, 1 more for a
  // section title, 1 less for the slots. The label has no parent yet and gets one when its layout
  // joins the dialog's.
  auto label = [](const std::string& text, int pointDelta, bool bold) {
    auto* l = new QLabel(QString::fromStdString(text));
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() + pointDelta);
    f.setBold(bold);
    l->setFont(f);
    return l;
  };
  const Content c = contentOf(*stream_);
  layout->addWidget(label("Add Quorvella to OBS", 5, true));
  auto section = [&](const Section& s) {
    auto* box = new QVBoxLayout;
    box->setSpacing(6);
    box->addWidget(label(s.title, 1, true));
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      auto* row = new QHBoxLayout;
      row->setSpacing(6);
      auto* number = label(std::to_string(i + 1) + ".", 0, false);
      style::useSecondaryInk(number);
      number->setAlignment(Qt::AlignTop);
      // The number must stay on one line; the step's text beside it has the stretch, takes the
      // remaining width and wraps there.
      number->setWordWrap(false);
      row->addWidget(number, 0, Qt::AlignTop);
      row->addWidget(label(s.steps[i], 0, false), 1);
      box->addLayout(row);
    }
    layout->addLayout(box);
  };
  for (const auto& s : c.before) section(s);
  if (c.slotBlock) {
    auto* box = new QVBoxLayout;
    box->setSpacing(4);
    box->addWidget(label(c.slotBlock->first, -1, true));
    for (const auto& line : c.slotBlock->second) {
      auto* l = label(line, -1, false);
      // Fixed-width digits keep the slot numbers easy to compare. The size is read from the label,
      // so it already contains the step down by 1, in whole points.
      l->setFont(QFont("monospace", l->font().pointSize()));
      box->addWidget(l);
    }
    layout->addLayout(box);
  }
  for (const auto& s : c.after) section(s);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* done = new QPushButton("Done");
  // The default button, so Enter closes the guide as a click does.
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(done);
  layout->addLayout(buttons);
}

}  // namespace qv
