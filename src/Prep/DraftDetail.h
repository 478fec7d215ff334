#pragma once

// One draft under review: who prepared it and where it stands, previews of the projector and
// a phone, what approving would change, the checklist, the decisions (approve, reject with a
// reason, remove, export) and, while the draft is open, its editor. The derived cards follow
// the running talk; the reject reason and the editor's edits last until another draft, or a
// new version of this one, is shown. The previews are rendered on the preview worker; a new
// version keeps the last ones in place until its own are rendered, another draft drops them at
// once. A decision that can't be saved is said in a warning and changes nothing.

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
  // widgets with new texts, the editor loaded from the draft, the reject sheet and its reason
  // dropped; the previews are rendered again (another draft's are dropped at once).
  void showDraft(TalkDraft draft);
  void approve();
  void openReject();
  void reject(const QString& reason);
  void exportDraft();
  QDialog* rejectSheet() const { return sheet_; }
  DraftEditor* editor() const { return editor_; }
  const TalkDraft& draft() const { return draft_; }
  // How many previews its last rendered version gave.
  std::size_t previewCount() const { return previewCount_; }

 private:
  class Cards;
  struct PreviewJob;
  bool event(QEvent* e) override;
  bool followDecision();
  void startPreviews();
  void askPreviews();
  void renderPreviews();
  void previewsRendered(int round, PreviewJob& job);
  AppModel& model_;
  QPointer<Workspace> ws_;
  TalkDraft draft_;
  Cards* cards_;
  QPointer<DraftEditor> editor_;
  QPointer<QDialog> sheet_;
  std::vector<QShortcut*> keys_;
  QString reason_;
  std::size_t previewCount_ = 0;
  bool previewsAsked_ = false;
  bool rendering_ = false;
  bool renderAgain_ = false;
  int round_ = 0;
};

}  // namespace qv::review
