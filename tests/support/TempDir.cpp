#include "support/TempDir.h"

#include <QDir>

namespace qv::test {

TempDir::TempDir() : dir_(QDir::tempPath() + "/quorvella-tmp-XXXXXX") {}

}  // namespace qv::test
