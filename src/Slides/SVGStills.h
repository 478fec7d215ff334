#pragma once

// Transparent PNG stills of sanitised SVG drawings, for where the native renderer can't draw
// the drawing itself. Each is drawn as an image (nothing in it can run or load anything).

#include <filesystem>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Slides/CancelToken.h"

namespace qv::SVGStills {

struct Item {
  std::string svg;    // sanitised markup
  std::string still;  // PNG path relative to the folder
  double aspect = 1;  // width / height
};

// The page height of a still 1200 CSS pixels wide.
int pageHeight(double aspect);
std::string page(const std::string& svg, double aspect);

// Draws the items in order at twice the page size; the first failure ends the run (stills
// already written stay); once cancel is set nothing more is written. Main thread.
QCoro::Task<> render(std::vector<Item> items, std::filesystem::path folder, CancelToken cancel = {});

}  // namespace qv::SVGStills
