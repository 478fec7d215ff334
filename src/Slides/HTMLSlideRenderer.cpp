/*
 * Turns one stacked HTML document into a PDF and a set of probe rectangles per slide, using a
 * single offscreen page. The steps of run() are ordered by layout: images and fonts settle first,
 * the fit script may then change sizes, the probes measure the result and printing comes last.
 * PDFs and probes are joined by position alone, so both lists must keep slide order. writeFlat()
 * goes the other way and joins single pages into one file.
 */
#include "Slides/HTMLSlideRenderer.h"

#include <cmath>

#include "Platform/OffscreenHtml/OffscreenPage.h"
#include "Platform/OffscreenHtml/RendererLost.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Slides/DeckFolder.h"

namespace qv {

namespace {

// A broken image resolves to null instead of rejecting, so it can't cut short the wait for the
// other images and the fonts.
constexpr const char* waitScript =
    "await Promise.all(Array.from(document.images).map(i => i.decode().catch(() => null)));\n"
    "await document.fonts.ready; return true;";

// Positions are relative to the slide's own box: in a section 1920 wide, an element 480 wide that
// starts 192 from the left gives x 0.1 and width 0.25. A slide without probes still adds an empty
// object, which keeps the indexes aligned, and a name repeated within a slide keeps its last
// rectangle.
constexpr const char* probeScript = R"(const out = [];
for (const s of document.querySelectorAll('section.slide')) {
  const r0 = s.getBoundingClientRect();
  const o = {};
  for (const e of s.querySelectorAll('[data-probe]')) {
    const r = e.getBoundingClientRect();
    o[e.getAttribute('data-probe')] = [(r.left - r0.left) / r0.width, (r.top - r0.top) / r0.height,
                                        r.width / r0.width, r.height / r0.height];
  }
  out.push(o);
}
return JSON.stringify(out);)";

}  // namespace

std::vector<std::map<std::string, NormalizedRect>> HTMLSlideRenderer::readProbes(const std::string& text) {
  std::vector<std::map<std::string, NormalizedRect>> out;
  json::Json list;
  try {
    list = json::Json::parse(text);
  } catch (const std::exception&) {
    return {};
  }
  if (!list.is_array()) return {};
  for (const json::Json& section : list) {
    // A wrong shape discards the whole list, since dropping one section would shift later probes
    // onto other slides. A numeric array that isn't four long, such as [0, 0, 1], loses only that
    // probe.
    if (!section.is_object()) return {};
    std::map<std::string, NormalizedRect> probes;
    for (auto it = section.begin(); it != section.end(); ++it) {
      if (!it->is_array()) return {};
      for (const json::Json& n : *it)
        if (!n.is_number()) return {};
      if (it->size() != 4) continue;
      probes[it.key()] = NormalizedRect{(*it)[0].get<double>(), (*it)[1].get<double>(), (*it)[2].get<double>(),
                                        (*it)[3].get<double>()};
    }
    out.push_back(std::move(probes));
  }
  return out;
}

QCoro::Task<std::vector<HTMLSlideRenderer::Page>> HTMLSlideRenderer::run(std::string html, int count, QSizeF size,
                                                                         std::optional<std::string> fitScript,
                                                                         bool transparent) {
  const int bands = std::max(count, 1);
  // Rounding up keeps the last band whole: three slides 720.5 high need 2161.5, so the viewport is
  // 2162 high.
  const QSize viewport(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height() * bands)));
  auto page = co_await OffscreenPage::open(viewport, transparent);
  std::vector<Page> pages;
  // A handler can't contain co_await, so the exception is parked here, the page is closed after
  // the try block, and only then is the failure thrown on.
  std::exception_ptr failure;
  try {
    co_await page->load(std::move(html));
    // A script that fails is the page's own trouble and is passed over; a browser or page that
    // went away ends the render with what happened.
    try {
      co_await page->evaluate(waitScript);
    } catch (const RendererLost&) {
      throw;
    } catch (const Err&) {
    }
    if (fitScript) {
      try {
        co_await page->evaluate(*fitScript);
      } catch (const RendererLost&) {
        throw;
      } catch (const Err& e) {
        log(std::string("slide fit script: ") + e.what());
      }
    }
    std::vector<std::map<std::string, NormalizedRect>> probes;
    try {
      const json::Json text = co_await page->evaluate(probeScript);
      if (text.is_string()) probes = readProbes(text.get<std::string>());
    } catch (const RendererLost&) {
      throw;
    } catch (const Err&) {
    }
    if (count > 0) {
      const QByteArray pdf = co_await page->print(size);
      std::vector<QByteArray> split = PdfPages::split(pdf);
      // Too few pages is an error, while pages beyond count are left out of the result.
      if (static_cast<int>(split.size()) < count) throw Err("The slides couldn't be printed.");
      for (int i = 0; i < count; ++i) {
        Page p;
        p.pdf = std::move(split[static_cast<std::size_t>(i)]);
        // The probe list may be empty or short after a failed script; such a page keeps an empty
        // map.
        if (static_cast<std::size_t>(i) < probes.size()) p.probes = std::move(probes[static_cast<std::size_t>(i)]);
        pages.push_back(std::move(p));
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_await page->close();
  if (failure) std::rethrow_exception(failure);
  co_return pages;
}

void HTMLSlideRenderer::writeFlat(const std::vector<QByteArray>& pdfs, const std::filesystem::path& target) {
  const QByteArray all = PdfPages::merge(pdfs);
  DeckFolder::writeFileAtomically(target, std::string_view(all.constData(), static_cast<std::size_t>(all.size())));
}

}  // namespace qv
