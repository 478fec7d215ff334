// Shared main of every test executable: a Qt application object on the offscreen platform,
// with the user's configuration and data folders pointed at a fresh temporary folder for each
// case (the cases of a suite share one process).

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#ifdef QV_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// Points the configuration, data and cache folders at a new temporary folder, removing the
// previous case's, so no case sees what another left there.
class FreshHome : public ::testing::EmptyTestEventListener {
 public:
  bool make() {
    auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/quorvella-test-XXXXXX");
    if (!home->isValid()) return false;
    for (const char* sub : {"config", "data", "cache"}) QDir(home->path()).mkpath(sub);
    qputenv("XDG_CONFIG_HOME", (home->path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home->path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home->path() + "/cache").toUtf8());
    home_ = std::move(home);
    return true;
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    if (!first_ && !make()) ADD_FAILURE() << "no temporary folder for the case's home";
    first_ = false;
  }

 private:
  std::unique_ptr<QTemporaryDir> home_;
  bool first_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifdef QV_TEST_QPA
  qputenv("QT_QPA_PLATFORM", QV_TEST_QPA);  // the offscreen platform with a suite's own screens
#else
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif

  // Released by gtest with its listeners, after the last case.
  auto* home = new FreshHome;
  if (!home->make()) return 3;
  ::testing::UnitTest::GetInstance()->listeners().Append(home);

  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
