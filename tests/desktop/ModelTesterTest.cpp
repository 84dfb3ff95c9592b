// The model tests rely on Qt's model tester stopping the test at the first
// broken promise; a tester that only warns lets a broken model pass.
#include <QAbstractItemModelTester>
#include <QAbstractTableModel>

#include <gtest/gtest.h>

namespace {

// Announces one new row and adds two when asked to break its promise.
class MiscountingModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid()) return 0;
    return rows_;
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return index.row();
  }
  void grow(int added) {
    beginInsertRows({}, rows_, rows_);
    rows_ += added;
    endInsertRows();
  }

 private:
  int rows_ = 3;
};

TEST(ModelTesterDeathTest, ABrokenModelStopsTheTest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        MiscountingModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.grow(2);
      },
      "");
}

TEST(ModelTesterDeathTest, ASoundModelPasses) {
  MiscountingModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.grow(1);
  EXPECT_EQ(model.rowCount(), 4);
}

}  // namespace
