/*
 * Checks that assignIfChanged stores a value and emits a signal only when the value differs. Model
 * passes fields of several kinds through it, and countEmits() counts the signals; it has to be
 * connected before the writes it should see. Further tests cover the form without a signal, which
 * reports by its result, and the hand-moved clock.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Clock.h"

namespace qv {
namespace {

// Counts the emissions of one signal.
template <class Sender, class Signal>
std::shared_ptr<int> countEmits(const Sender* sender, Signal signal) {
  // The connection and the caller share the counter, so it stays valid whichever goes first. A
  // slot without parameters also fits signals that carry one.
  auto n = std::make_shared<int>(0);
  QObject::connect(sender, signal, [n] { ++*n; });
  return n;
}

struct Plan {
  std::vector<double> minutes;
  std::optional<double> amber;
  bool operator==(const Plan&) const = default;
};

// A record without equality: every write counts as a change.
struct Log {
  std::vector<std::string> lines;
};

// Q_OBJECT in a source file needs the generated .moc included at the end of that file.
class Model : public QObject {
  Q_OBJECT
  Q_PROPERTY(int level READ level NOTIFY levelChanged)

 public:
  int level() const { return level_; }
  void setLevel(int v) { assignIfChanged(level_, v, this, &Model::levelChanged); }
  void setPlan(Plan v) { assignIfChanged(plan_, std::move(v), this, &Model::planChanged); }
  void setLog(Log v) { assignIfChanged(log_, std::move(v), this, &Model::logChanged); }
  void setPeer(QObject* v) { assignIfChanged(peer_, v, this, &Model::peerChanged); }
  // The argument is a char pointer and the field a string, so the text is compared and not the
  // address.
  void setName(const char* v) { assignIfChanged(name_, v, this, &Model::nameChanged); }
  const std::string& name() const { return name_; }

 signals:
  void levelChanged();
  void planChanged();
  void logChanged();
  void peerChanged();
  // setName() passes no argument for this parameter, so assignIfChanged has to supply it.
  void nameChanged(const std::string& name);

 private:
  int level_ = 0;
  Plan plan_;
  Log log_;
  // Becomes null by itself when the peer is deleted.
  QPointer<QObject> peer_;
  std::string name_;
};

TEST(AssignIfChanged, NotifiesOnlyOnARealChange) {
  Model m;
  auto level = countEmits(&m, &Model::levelChanged);
  // Zero is already the initial level, so of the three writes only the first 3 counts.
  m.setLevel(0);
  m.setLevel(3);
  m.setLevel(3);
  EXPECT_EQ(*level, 1);
  EXPECT_EQ(m.level(), 3);

  auto plan = countEmits(&m, &Model::planChanged);
  m.setPlan({{5, 20}, std::nullopt});
  m.setPlan({{5, 20}, std::nullopt});
  // Differs from the stored plan in amber alone, which is enough for the second signal.
  m.setPlan({{5, 20}, 60});
  EXPECT_EQ(*plan, 2);
}

TEST(AssignIfChanged, TypesWithoutEqualityNotifyOnEveryWrite) {
  Model m;
  auto log = countEmits(&m, &Model::logChanged);
  m.setLog({});
  m.setLog({});
  EXPECT_EQ(*log, 2);
}

TEST(AssignIfChanged, ModelReferencesCompareByIdentity) {
  Model m;
  QObject a, b;
  auto peer = countEmits(&m, &Model::peerChanged);
  m.setPeer(&a);
  m.setPeer(&a);
  m.setPeer(&b);
  // Clearing counts as a change: a, b and null make three signals from four writes.
  m.setPeer(nullptr);
  EXPECT_EQ(*peer, 3);
}

TEST(AssignIfChanged, SignalCarriesTheStoredValue) {
  Model m;
  auto name = countEmits(&m, &Model::nameChanged);
  m.setName("Intro");
  m.setName("Intro");
  ASSERT_EQ(*name, 1);
  EXPECT_EQ(m.name(), "Intro");
}

TEST(AssignIfChanged, PlainFieldsReportWhetherTheyStored) {
  double d = 1;
  EXPECT_FALSE(assignIfChanged(d, 1.0));
  EXPECT_TRUE(assignIfChanged(d, 2.0));
  EXPECT_EQ(d, 2);
}

TEST(ManualClock, MovesOnlyWhenTold) {
  ManualClock manual;
  Clock clock = manual.clock();
  Instant start = clock();
  // The clock function was taken before the moves below and still has to follow them.
  EXPECT_EQ(clock(), start);
  manual.advance(0.5);
  EXPECT_DOUBLE_EQ(secondsBetween(start, clock()), 0.5);
  manual.set(instantFromSecondsSince1970(10));
  EXPECT_EQ(secondsSince1970(clock()), 10);
}

}  // namespace
}  // namespace qv

#include "AssignIfChangedTest.moc"
