#pragma once

// Text entry and text effects of the kit: the big field, the styled field wrapper and
// outlined text; a check box bound to one flag of a model's settings.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include "UI/Style/Surfaces.h"

namespace qv::style {

// The application's single-line entry field with an optional leading symbol.
// A pop-up picker wide enough for its longest entry as the entry is drawn. The Qt style's own
// size measures an entry's ink, which for a colour emoji (the flags of language names) is
// narrower than the space it takes, so its last letters were cut.
class FittingCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The widest entry's advance, and the width of the text area at a given picker width.
  int widestEntry() const;
  int textRoomAt(int width) const;

 private:
  QSize fitted(QSize base) const;
};

class BigField : public StyledBox {
 public:
  BigField(const QString& placeholder, const QString& text = {}, std::optional<QString> icon = std::nullopt,
           bool mono = false, QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  static double minHeightFor(AppStyleID id);
  static double paddingFor(AppStyleID id) { return id == AppStyleID::signal ? 2 : 10; }
  FontSpec fieldFont() const;

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent*) override;

 private:
  QLineEdit* edit_;
  SymbolView* icon_ = nullptr;
  bool mono_;
};

// Gives a text field the input look of the current style: in aurora and signal a plain field
// on the style's well, elsewhere the system's bordered field.
class StyledField : public StyledBox {
 public:
  explicit StyledField(QLineEdit* field, QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  bool drawsWell() const;

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent*) override;

 private:
  QLineEdit* field_;
};
StyledField* styledField(QLineEdit* field);

// Text with a solid outline (eight offset copies) and a soft shadow.
class OutlinedText : public StyledWidget {
 public:
  OutlinedText(const QString& text, FontSpec font, QColor fill, QColor outline, double width,
               Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  void paintOuterEffects(QPainter& p) override;
  bool outlinesInk() const override { return false; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void drawCopies(QPainter& p, const QColor& outline, const QColor& fill) const;
  QString text_;
  FontSpec font_;
  QColor fill_, outline_;
  double width_;
  Qt::Alignment align_;
};

// Binds a check box to one flag of a model's settings (a model with `settings()`,
// `setSettings()` and `settingsChanged`): the box shows the flag, a toggle writes it back (the
// settings copied, the flag changed, the copy set), and a change of the model's settings is
// shown without being written back. Nothing is written once the model is gone.
template <class Model, class Settings>
QCheckBox* bindSettingsFlag(QCheckBox* box, Model& model, bool Settings::*flag) {
  box->setChecked(model.settings().*flag);
  QObject::connect(box, &QCheckBox::toggled, box, [m = QPointer<Model>(&model), flag](bool on) {
    if (!m) return;
    Settings next = m->settings();
    next.*flag = on;
    m->setSettings(std::move(next));
  });
  QObject::connect(&model, &Model::settingsChanged, box, [box, source = &model, flag] {
    const bool on = source->settings().*flag;
    if (box->isChecked() == on) return;
    const QSignalBlocker quiet(box);
    box->setChecked(on);
  });
  return box;
}

}  // namespace qv::style
