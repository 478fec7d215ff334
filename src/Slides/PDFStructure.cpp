/*
 * Turns the words of a PDF page into text lines and rebuilds a slide from them by font size,
 * position and bullet marks. documentLines gives one list of lines for each page, and slide takes
 * one such list, splits off a title from the top and groups the rest into paragraphs and lists in
 * the order given. flatness measures how much of a picture is plain colour, on the 0 to 1 scale
 * that slide compares with its own limit. A result is confident only when no reason against
 * restyling was found.
 */
#include "Slides/PDFStructure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <QImage>

#include "Shared/Foundation/Text.h"
#include "Shared/Slides/SlideText.h"

namespace qv::PDFStructure {

namespace {

std::string utf8(const poppler::ustring& s) {
  const poppler::byte_array bytes = s.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

// A plain substring test, so "Helvetica-BoldOblique" and "SemiBold" both count as bold.
bool boldFont(const std::string& name) { return asciiLowercased(name).find("bold") != std::string::npos; }

struct Word {
  std::string text;
  poppler::rectf box;
  double size;
  bool bold;
  bool spaceAfter;
};

std::vector<Line> pageLines(const poppler::page& page) {
  poppler::rectf rect = page.page_rect(poppler::crop_box);
  double height = rect.height();
  // The crop box is that of the unrotated page while the word boxes follow the rotation, so a 540
  // x 960 box turned sideways has a height of 540.
  if (page.orientation() == poppler::page::landscape || page.orientation() == poppler::page::seascape)
    height = rect.width();
  // Tops and sizes are divided by this height, so it must never be zero.
  if (height <= 1) height = 1;

  std::vector<Line> lines;
  std::string text;
  double size = 0, top = 0, bottom = 0, lastRight = 0;
  bool bold = false, open = false, spaceAfter = false;
  auto close = [&] {
    if (!open) return;
    std::string t = trimmedWhitespaceAndNewlines(text);
    if (!t.empty()) lines.push_back(Line{std::move(t), size, bold, top / height, size / height});
    open = false;
  };
  for (const poppler::text_box& box : page.text_list(poppler::page::text_list_include_font)) {
    const std::string word = utf8(box.text());
    if (word.empty()) continue;
    const poppler::rectf b = box.bbox();
    const double wordSize = box.has_font_info() ? box.get_font_size() : 0;
    // The larger of the word's and the line's size sets the slack: at size 20 a baseline may be
    // off by 8 and the word may overlap the last one by 8.
    const double tolerance = 0.4 * std::max({wordSize, size, 1.0});
    // A word continues the line when it sits on the same baseline, to the right of the last one.
    if (open && std::abs(b.bottom() - bottom) <= tolerance && b.left() >= lastRight - tolerance) {
      const double gap = b.left() - lastRight;
      // Words without a marked space still get one when the gap is wide enough: at size 12, over
      // 1.8.
      if (spaceAfter || gap > 0.15 * std::max(wordSize, 1.0)) text += ' ';
      text += word;
      top = std::min(top, b.top());
    } else {
      close();
      open = true;
      text = word;
      // Size and bold start afresh here because the steps below the branch add this word's own
      // values.
      size = 0;
      bold = false;
      top = b.top();
      bottom = b.bottom();
    }
    size = std::max(size, wordSize);
    if (box.has_font_info() && boldFont(box.get_font_name())) bold = true;
    lastRight = b.right();
    spaceAfter = box.has_space_after();
  }
  close();
  return lines;
}

const std::array<std::string, 10>& bulletMarks() {
  static const std::array<std::string, 10> marks = {"\u2022", "\u25E6", "\u25AA", "\u2023", "\u2013",
                                                    "-",      "\u00B7", "\u25CF", "\u25CB", "\u25A0"};
  return marks;
}

RichText::Run run(std::string text, bool bold) {
  RichText::Run r;
  r.text = std::move(text);
  if (bold) r.bold = true;
  return r;
}

SlideBlock block(SlideBlock::Kind kind, std::vector<RichText> paragraphs) {
  SlideBlock b;
  b.kind = kind;
  b.paragraphs = std::move(paragraphs);
  if (kind == SlideBlock::Kind::list) b.ordered = false;
  return b;
}

}  // namespace

std::vector<std::vector<Line>> documentLines(const std::filesystem::path& pdf) {
  std::vector<std::vector<Line>> out;
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf.string()));
  if (!doc || doc->is_locked()) return out;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    // A page that can't be opened still gets an empty entry, so that indexes stay equal to page
    // numbers.
    out.push_back(page ? pageLines(*page) : std::vector<Line>{});
  }
  return out;
}

double flatness(const QImage& image) {
  if (image.isNull()) return 0;
  const QImage small = image.convertToFormat(QImage::Format_RGB32).scaled(64, 36, Qt::IgnoreAspectRatio,
                                                                         Qt::SmoothTransformation);
  if (small.isNull()) return 0;
  // Four bits of each channel make 4096 bins, so nearly equal shades are counted together.
  std::vector<int> counts(4096, 0);
  for (int y = 0; y < 36; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
    for (int x = 0; x < 64; ++x) {
      const QRgb c = row[x];
      counts[static_cast<std::size_t>(((qRed(c) >> 4) << 8) | ((qGreen(c) >> 4) << 4) | (qBlue(c) >> 4))]++;
    }
  }
  std::partial_sort(counts.begin(), counts.begin() + 2, counts.end(), std::greater<>());
  // The share of the 64 x 36 = 2304 pixels in the two commonest bins: 1500 and 500 pixels give
  // about 0.87.
  return static_cast<double>(counts[0] + counts[1]) / 2304.0;
}

Result slide(const std::vector<Line>& lines, double flatBackground) {
  Result result;
  if (lines.empty()) {
    result.reason = "Picture slide: no text to restyle";
    return result;
  }
  std::vector<double> sizes;
  for (const Line& l : lines) sizes.push_back(l.size);
  std::sort(sizes.begin(), sizes.end());
  const double median = sizes[sizes.size() / 2];
  const double maximum = sizes.back();

  std::size_t bodyStart = 0;
  std::string title;
  // With one or two lines the median is the maximum itself, so the ratio could never be reached
  // and isn't asked for. For sizes 40, 20, 20, 20 the median is 20, and leading lines of at least
  // 36.8 in the top 45% form the title.
  if (lines.size() < 3 || maximum >= 1.25 * median) {
    while (bodyStart < lines.size() && lines[bodyStart].top < 0.45 && lines[bodyStart].size >= 0.92 * maximum) {
      if (!title.empty()) title += ' ';
      title += lines[bodyStart].text;
      ++bodyStart;
    }
  }

  std::vector<SlideBlock> blocks;
  std::vector<RichText> paragraphs, bullets;
  double prevTop = -1, prevSizeN = 0;
  auto closeParagraphs = [&] {
    if (!paragraphs.empty()) blocks.push_back(block(SlideBlock::Kind::text, std::move(paragraphs)));
    paragraphs.clear();
  };
  auto closeBullets = [&] {
    if (!bullets.empty()) blocks.push_back(block(SlideBlock::Kind::list, std::move(bullets)));
    bullets.clear();
  };
  for (std::size_t i = bodyStart; i < lines.size(); ++i) {
    const Line& line = lines[i];
    // Before the first body line prevTop is -1 and prevSizeN 0, so nothing counts as close. After
    // a line of sizeN 0.04 at 0.30, a top of 0.35 is close and 0.37 isn't.
    const bool close = line.top - prevTop < 1.6 * prevSizeN;
    const std::vector<std::string> chars = slidetext::characters(line.text);
    // Three characters are the least for a bullet, as in "- a"; a lone dash or "-5" stays ordinary
    // text.
    const bool bullet = chars.size() >= 3 &&
                        std::find(bulletMarks().begin(), bulletMarks().end(), chars.front()) != bulletMarks().end();
    if (bullet) {
      // Closing the other kind first keeps the blocks in page order and means paragraphs and
      // bullets are never both filled.
      closeParagraphs();
      RichText r;
      r.runs.push_back(run(std::string(trimmedOf(line.text.substr(chars.front().size()), " \t")), line.bold));
      bullets.push_back(std::move(r));
    } else {
      bool done = false;
      if (!bullets.empty()) {
        if (prevSizeN > 0 && close) {
          // A wrapped line joins the bullet's last run and takes on its boldness, whereas a
          // wrapped paragraph line gets a run of its own.
          bullets.back().runs.back().text += " " + line.text;
          done = true;
        } else {
          closeBullets();
        }
      }
      if (!done) {
        if (!paragraphs.empty() && prevTop >= 0 && close) {
          paragraphs.back().runs.push_back(run(" " + line.text, line.bold));
        } else {
          RichText r;
          r.runs.push_back(run(line.text, line.bold));
          paragraphs.push_back(std::move(r));
        }
      }
    }
    prevTop = line.top;
    prevSizeN = line.sizeN;
  }
  closeBullets();
  closeParagraphs();

  std::size_t characters = 0;
  for (const Line& l : lines) characters += graphemeCount(l.text);
  const std::size_t bodyLines = lines.size() - bodyStart;
  // The first test that matches gives the reason, and the title's characters count too. The title
  // and blocks are filled in even when a reason is set.
  if (characters < 12)
    result.reason = "Picture slide: no text to restyle";
  else if (flatBackground < 0.8)
    result.reason = "Picture or chart on the slide: kept as designed";
  else if (title.empty())
    result.reason = "No clear title: kept as designed";
  else if (bodyLines >= 17)
    result.reason = "Dense text: kept as designed";
  result.confident = !result.reason;

  const bool anyList =
      std::any_of(blocks.begin(), blocks.end(), [](const SlideBlock& b) { return b.kind == SlideBlock::Kind::list; });
  // Must be worked out before the title is moved into the result.
  result.slide.cover = !title.empty() && bodyLines <= 2 && !anyList;
  result.slide.title = std::move(title);
  result.slide.blocks = std::move(blocks);
  return result;
}

}  // namespace qv::PDFStructure
