/*
 * Declares three style-aware views: a status message that paints itself, and two boxes that
 * arrange child widgets. Each reads its style when asked, so the same object can move between
 * styles; the boxes renew their fixed measures in restyle().
 */
#pragma once

// Status line, field row and stat block.

#include "UI/Style/Surfaces.h"

namespace qv::style {

class StatusLine : public StyledWidget {
  Q_OBJECT
 public:
  enum class Tone { ok, warn, bad, info };
  static QString symbolFor(Tone t);
  static ColorToken colorFor(const AppStyle& s, Tone t);

  StatusLine(const QString& text, Tone tone, std::optional<QString> icon = std::nullopt, QWidget* parent = nullptr);
  void setText(const QString& t);
  const QString& text() const { return text_; }
  Tone tone() const { return tone_; }
  // An icon given at construction wins over the tone's symbol, while the colour still follows the
  // tone.
  QString symbol() const { return icon_.value_or(symbolFor(tone_)); }
  // Measuring, painting and the icon's size all use this font, so a change here affects wrapping
  // and height together.
  FontSpec font() const { return FontSpec::system(st().bodySize - 1, FontWeight::medium); }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double iconBox() const;
  int wrappedHeight(const QFont& f, int w) const;
  QString text_;
  Tone tone_;
  std::optional<QString> icon_;
  // Remembers measured sizes between layout queries, looked up by text, font and width.
  TextMeasures measures_;
};

class FieldRow : public StyledBox {
 public:
  FieldRow(const QString& label, std::optional<QString> help, std::optional<double> labelWidth, QWidget* control,
           QWidget* parent = nullptr);
  static double defaultLabelWidth(AppStyleID id);
  double labelColumnWidth() const;
  TextBlock* labelView() const { return label_; }
  QWidget* control() const { return control_; }

 protected:
  void restyle() override;

 private:
  std::optional<QString> help_;
  // Empty means the style's default width.
  std::optional<double> labelWidth_;
  QWidget* control_;
  StyledBox* column_;
  TextBlock* label_;
  // Stays null when the row has no help text.
  TextBlock* helpView_ = nullptr;
};

class StatBlock : public StyledBox {
  Q_OBJECT

 public:
  struct Figure {
    double size;
    FontWeight weight;
    double tracking;
    bool rolls;  // digits roll on change (numeric content transition)
  };
  static Figure figureFor(AppStyleID id);

  StatBlock(const QString& value, const QString& label, std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);
  void setValue(const QString& v);
  TextBlock* figureView() const { return figure_; }
  QWidget* captionView() const { return caption_; }

 protected:
  void restyle() override;

 private:
  QString label_;
  std::optional<QColor> tint_;
  TextBlock* figure_;
  QWidget* caption_ = nullptr;
  // The style the present caption was built for, empty until the first restyle().
  std::optional<AppStyleID> built_;
};

}  // namespace qv::style
