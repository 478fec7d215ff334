#pragma once

// One draft under review: who prepared it and where it stands, previews of the projector and
// a phone, what approving would change, the checklist, the decisions (approve, reject with a
// reason, remove, export) and, while the draft is open, its editor. The derived cards follow
// the running talk; the previews, the reject reason and the editor's edits last until another
// draft, or a new version of this one, is shown.

#include <QDialog>
#include <QPointer>

#include "Prep/TalkDraft.h"
#include "Prep/DraftEditor.h"
#include "UI/Main/PreparePage.h"

class QDialog;
class QShortcut;

namespace qv::review {

class DraftEditor;

class DraftDetail : public style::StyledBox {
 public:
  DraftDetail(AppModel& model, Workspace* ws, TalkDraft draft, QWidget* parent = nullptr);
  // The cards again from the store's copy of the draft and the running talk; what is transient stays.
  void refresh();
  // Shows another draft, or a new version of this one, as a fresh detail would: the same
  // widgets with new texts, the editor loaded from the draft, the previews, the reject sheet
  // and its reason dropped.
  void showDraft(const TalkDraft& draft);
  void approve();
  void openReject();
  void reject(const QString& reason);
  void exportDraft();
  QDialog* rejectSheet() const { return sheet_; }
  DraftEditor* editor() const { return editor_; }
  const TalkDraft& draft() const { return draft_; }
  // The previews rendered for this draft (label, PNG).
  std::size_t previewCount() const { return previews_.size(); }

 private:
  class Cards;
  bool event(QEvent* e) override;
  bool followDecision();
  void startPreviews();
  void askPreviews();
  void renderPreviews();
  AppModel& model_;
  QPointer<Workspace> ws_;
  TalkDraft draft_;
  Cards* cards_;
  QPointer<DraftEditor> editor_;
  QPointer<QDialog> sheet_;
  std::vector<QShortcut*> keys_;
  QString reason_;
  std::vector<std::pair<std::string, std::string>> previews_;
  bool previewsAsked_ = false;
  int round_ = 0;
};

}  // namespace qv::review
