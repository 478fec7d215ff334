/*
 * Ties a view to the model signals its poll panels depend on and computes the labels, languages
 * and texts those panels show. Rebinding connects the signals first and then runs the refresh
 * callback, so a new binding is drawn at once. The free functions keep no state and work out their
 * result on each call.
 */
#include "Polls/PollViewSupport.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

#include "App/AppModel.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/ViewModelEnv.h"

namespace qv::polls {

void ModelWatcher::rebind() {
  bind();
  refresh_();
}

void ModelWatcher::watch(AppModel& m) {
  // One braced list per class: the pointers in a list must share one type, so a signal with other
  // parameters needs its own follow call.
  for (auto signal : {&AppModel::configChanged, &AppModel::nowChanged, &AppModel::attendeesChanged,
                      &AppModel::roomChanged, &AppModel::openPanelsChanged})
    follow(&m, signal);
  for (auto signal : {&PollModel::activeChanged, &PollModel::tallyChanged, &PollModel::hiddenChanged,
                      &PollModel::presenterWordsChanged, &PollModel::historyChanged, &PollModel::isOpeningChanged,
                      &PollModel::openedDraftsChanged, &PollModel::unsentChanged})
    follow(&m.polls(), signal);
}

KindLook kindLook(PollKind kind) {
  switch (kind) {
    case PollKind::single: return {"Single choice", "list.bullet.circle.fill"};
    case PollKind::multi: return {"Multiple choice", "checklist"};
    case PollKind::scale: return {"Scale 1\u20135", "star.fill"};
    case PollKind::wordcloud: return {"Word cloud", "cloud.fill"};
  }
  // Reached only by a value that no case names, such as an integer cast to the enum.
  return {"Single choice", "list.bullet.circle.fill"};
}

std::string presenterLang(const AppModel& model) { return Lang::fromSpeechLocale(model.config().presenterLocale); }

std::string stageLang(const AppModel& model) {
  const std::string& caption = model.config().captionLang;
  return caption.empty() ? presenterLang(model) : caption;
}

QString composerShortcut() {
  // Written as every other chord is: Ctrl+Alt+Super+P.
  return QString::fromStdString(mainwin::chordText("\u2303\u2325\u2318P"));
}

QString votesText(std::int64_t total, bool singular) {
  return QString::number(total) + (singular ? " vote" : " votes");
}


}  // namespace qv::polls
