#pragma once

// Edits the answer options of a draft and its choice between one answer and several: one row
// per option (letter, field, remove), "Add option" and "Several answers allowed". Only the
// draft's options and kind change; options are kept as typed, at most 80 characters each.

#include <functional>

#include <QPointer>
#include <QStringList>

#include "Shared/PollDraft.h"
#include "UI/Style/StyleEnv.h"

class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace qv::style {
class StyledButton;
}

namespace qv::polls {

class PollOptionsEditor : public style::StyledWidget {
 public:
  // `draft` must outlive the editor; `changed` runs after every edit.
  PollOptionsEditor(PollDraft* draft, QStringList placeholders, std::function<void()> changed,
                    QWidget* parent = nullptr);

  // The rows again after the draft changed from outside.
  void reload();
  // Tab from `before` (in the same window) goes through the rows in the order they are drawn,
  // then "Add option" and the check box; kept so through every rebuild.
  void followFocusOf(QWidget* before);

  // Parts, for tests.
  int rowCount() const { return static_cast<int>(fields_.size()); }
  QLineEdit* field(int i) const { return fields_.at(static_cast<std::size_t>(i)); }
  QString letter(int i) const;
  style::StyledButton* removeButton(int i) const { return removes_.at(static_cast<std::size_t>(i)); }
  style::StyledButton* addButton() const { return add_; }
  QCheckBox* severalBox() const { return several_; }

  static constexpr int kMaxOptionLength = 80;
  // The first 80 characters (grapheme clusters) of a text.
  static QString clipped(const QString& text);

 protected:
  void restyle() override;
  void showEvent(QShowEvent* e) override;

 private:
  void rebuild();
  void updateStates();
  void chainFocus();

  PollDraft* draft_;
  QStringList placeholders_;
  std::function<void()> changed_;
  QVBoxLayout* rows_;
  std::vector<QLineEdit*> fields_;
  std::vector<QWidget*> letters_;
  std::vector<style::StyledButton*> removes_;
  style::StyledButton* add_ = nullptr;
  QCheckBox* several_ = nullptr;
  QPointer<QWidget> before_;
};

}  // namespace qv::polls
