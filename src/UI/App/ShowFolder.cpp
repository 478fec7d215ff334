/*
 * Asks the file manager to open a folder and, if that fails, shows a message box with the folder's
 * path.
 */
#include "UI/App/ShowFolder.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "Platform/FolderReveal.h"
#include "UI/PlainText.h"

namespace qv {

namespace {

// Both parameters are copies because the coroutine outlives the call that started it. If the
// button's widget goes during the wait, the pointer reads null and the box opens without a parent.
QCoro::Task<> reveal(QPointer<QWidget> from, std::string folder) {
  if (co_await revealInFileManager(folder, RevealMode::open)) co_return;
  // Not modal: the presenter reads where it is and goes on.
  auto* box = new QMessageBox(QMessageBox::Information, "Show folder", QString(), QMessageBox::Ok,
                              from ? from->window() : nullptr);
  box->setAttribute(Qt::WA_DeleteOnClose);
  setPlainTexts(box, "No file manager could open the folder.", "It is at " + QString::fromStdString(folder));
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setObjectName("folderNotShown");
  box->open();
}

}  // namespace

void showFolder(QWidget* from, std::string folder) { reveal(QPointer<QWidget>(from), std::move(folder)); }

}  // namespace qv
