#pragma once

// The folder buttons' one way to the file manager: the folder opened, and where nothing could
// open it, a note from the button's window that says so and where the folder is.

#include <string>

class QWidget;

namespace qv {

void showFolder(QWidget* from, std::string folder);

}  // namespace qv
