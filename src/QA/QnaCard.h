#pragma once

// The Q&A settings card of the preparation page "Q&A & glossary": the moderation switch and
// the merge threshold; the never-translate glossary with suggested terms.

#include <QString>

#include <vector>

#include "QA/QAViewKit.h"

class QLineEdit;
class QSlider;

namespace qv {

class QnaCard : public qa::ModelView {
 public:
  explicit QnaCard(QWidget* parent = nullptr);
  // The terms an input adds to a glossary: split at ",", trimmed of tabs and spaces (not line
  // breaks), empty pieces and exact duplicates left out, in the order typed.
  static std::vector<std::string> termsToAdd(const QString& input, const std::vector<std::string>& glossary);
  QLineEdit* entry() const { return entry_; }
  // Takes the typed terms into the glossary and empties the entry.
  void add();

 protected:
  void rebuild() override;

 private:
  QLineEdit* entry_ = nullptr;
  QPointer<QSlider> slider_;
  QPointer<style::TextBlock> thresholdText_;
  QString draft_;
};

// One removable glossary term, drawn like a language token.
class LangTokenLike : public style::StyledBox {
 public:
  LangTokenLike(const QString& text, std::function<void()> remove, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The preparation page "Q&A & glossary": the card is its whole content.
void registerQnaPage();

}  // namespace qv
