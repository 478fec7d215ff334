#pragma once

// The benchmark's peer: the same program frame (backdrop, slide picture, caption bar with an
// extra language, Q&A rail, join card, poll bars, live tally, lower third) drawn with Cairo and
// Pango from the same images and at the same places, so the stage canvas's cost can be set
// against a plain Cairo renderer's.

#include <cairo.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Shared/Stage/StageGeometry.h"
#include "Stage/StageFrame.h"

namespace qv::bench {

class CairoPeer {
 public:
  CairoPeer();
  ~CairoPeer();
  CairoPeer(const CairoPeer&) = delete;
  CairoPeer& operator=(const CairoPeer&) = delete;

  void paint(cairo_t* cr, const StageFrame& frame, const StageLayout& layout, StageSize size, const SafeArea& safe);

  // The frame's decoded images and the pre-rendered shadows as Cairo surfaces, made once.
  cairo_surface_t* surfaceOf(const QImage& image);
  cairo_surface_t* shadowOf(double w, double h, double corner, double radius, double opacity, double& pad);
  // A still layer (backdrop, scaled picture) drawn once under its key; a few are kept.
  cairo_surface_t* backdropOf(const std::string& key, const std::function<void(cairo_t*)>& draw, int w, int h);

 private:

  std::map<const void*, cairo_surface_t*> images_;
  std::map<std::string, std::pair<cairo_surface_t*, double>> shadows_;
  std::map<std::string, cairo_surface_t*> layers_;
  struct Texts;  // Pango layouts kept across frames
  std::unique_ptr<Texts> texts_;
};

}  // namespace qv::bench
