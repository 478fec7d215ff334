// Text measures and layouts remembered for every widget of the thread.
#include "UI/Style/TextMemo.h"

#include "UI/Style/StyleQt.h"

#include <QHash>
#include <QTextLayout>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace qv::style {

namespace {

// The text is known by two hashes and its length, so long texts are not kept.
struct Measured {
  MeasureKind kind;
  std::size_t h1, h2;
  qsizetype length;
  QString font;
  int lines;
  int key;
  bool operator==(const Measured&) const = default;
};
struct MeasuredHash {
  std::size_t operator()(const Measured& m) const noexcept {
    return m.h1 ^ (qHash(m.font) * 31) ^ (std::size_t(m.key) * 1000003u) ^ (std::size_t(m.lines) << 40) ^
           (std::size_t(m.kind) << 56);
  }
};

}  // namespace

namespace {

// One memo per kind of value: the measures of a page or two, found by text, font and key.
template <class Value, class Measure>
Value remembered(MeasureKind kind, const QString& text, const QFont& font, int lines, int key, Measure&& measure) {
  thread_local std::unordered_map<Measured, Value, MeasuredHash> known;
  const Measured m{kind, qHash(text, 0x9e3779b9u), qHash(text, 0x85ebca6bu), text.size(), font.key(), lines, key};
  if (auto it = known.find(m); it != known.end()) return it->second;
  if (known.size() >= 8192) known.clear();
  return known.emplace(m, measure()).first->second;
}

}  // namespace

int rememberedMeasure(MeasureKind kind, const QString& text, const QFont& font, int lines, int key,
                      const std::function<int()>& measure) {
  return remembered<int>(kind, text, font, lines, key, measure);
}

double rememberedWidth(const QString& text, const QFont& font, bool tabular) {
  return remembered<double>(MeasureKind::textBlock, text, font, tabular ? 1 : 0, TextMeasures::naturalWidth,
                            [&] { return TextRun{text, font, tabular}.width(); });
}

bool isLongText(const QString& text) { return text.size() >= 400; }

std::shared_ptr<const QTextLayout> rememberedLayout(MeasureKind kind, const QString& text, const QFont& font,
                                                    int lines, int width, int options,
                                                    const std::function<void(QTextLayout&)>& layOut) {
  struct Laid {
    MeasureKind kind;
    QString text;
    QString font;
    int lines, width, options;
    std::shared_ptr<QTextLayout> layout;
  };
  const QString fontKey = font.key();
  if (!isLongText(text)) {
    // Short texts: the lines of every text of a page or two, found by text, font and width.
    struct Key {
      MeasureKind kind;
      QString text, font;
      int lines, width, options;
      bool operator==(const Key&) const = default;
    };
    struct KeyHash {
      std::size_t operator()(const Key& k) const noexcept {
        return qHash(k.text) ^ (qHash(k.font) * 31) ^ (std::size_t(k.width) * 1000003u) ^
               (std::size_t(k.lines) << 40) ^ (std::size_t(k.options) << 20) ^ (std::size_t(k.kind) << 56);
      }
    };
    thread_local std::unordered_map<Key, std::shared_ptr<QTextLayout>, KeyHash> shortKept;
    Key key{kind, text, fontKey, lines, width, options};
    if (auto it = shortKept.find(key); it != shortKept.end()) return it->second;
    if (shortKept.size() >= 1024) shortKept.clear();
    auto layout = std::make_shared<QTextLayout>(text, font);
    layOut(*layout);
    return shortKept.emplace(std::move(key), std::move(layout)).first->second;
  }
  // Long texts: newest first; a handful, so that they don't hold their glyphs for long.
  thread_local std::vector<Laid> kept;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Laid& k = kept[i];
    if (k.kind == kind && k.lines == lines && k.width == width && k.options == options && k.font == fontKey &&
        k.text == text) {
      std::rotate(kept.begin(), kept.begin() + std::ptrdiff_t(i), kept.begin() + std::ptrdiff_t(i) + 1);
      return kept.front().layout;
    }
  }
  auto layout = std::make_shared<QTextLayout>(text, font);
  layOut(*layout);
  if (kept.size() >= 16) kept.pop_back();
  kept.insert(kept.begin(), Laid{kind, text, fontKey, lines, width, options, layout});
  return layout;
}

}  // namespace qv::style
