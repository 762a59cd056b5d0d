// The gauge, drawn to an image.
#include "fonts.h"
#include "gauge.h"
#include "gui_test_main.h"

#include <QImage>
#include <QTest>

using zentrova::TGauge;

namespace {

struct TPixel_Count {
  int Light = 0; // pixels closer to white
  int Dark = 0;  // pixels closer to black
};

// Counts within rows [top, bottom) and columns [left, right).
TPixel_Count Count(const QImage& image, int left, int right, int top, int bottom) {
  TPixel_Count count;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      (qGray(image.pixel(x, y)) >= 128 ? count.Light : count.Dark)++;
    }
  }
  return count;
}

QImage Draw(int progress) {
  TGauge gauge;
  gauge.resize(321, 28);
  gauge.setFont(zentrova::Sans_Font(13, true));
  gauge.Set_Progress(progress);
  return gauge.grab().toImage();
}

} // namespace

class TTest_Gauge : public QObject {
  Q_OBJECT

private slots:
  // At 50% the text "50%" straddles the bar's edge: its part over the bar must be white and
  // its part beyond it black, so each side holds some pixels of the other colour.
  void Text_Is_Inverted_Against_The_Bar() {
    const QImage image = Draw(50);
    const int edge = 1 + 319 * 50 / 100;
    const TPixel_Count over_bar = Count(image, 1, edge, 1, 27);
    const TPixel_Count beyond_bar = Count(image, edge, 320, 1, 27);
    QVERIFY2(over_bar.Light > 0, "no white text over the bar");
    QVERIFY2(over_bar.Dark > over_bar.Light, "the bar is not black");
    QVERIFY2(beyond_bar.Dark > 0, "no black text beyond the bar");
    QVERIFY2(beyond_bar.Light > beyond_bar.Dark, "the ground is not white");
    // Away from the text, the bar and the ground are plain.
    QCOMPARE(Count(image, 1, 100, 1, 27).Light, 0);
    QCOMPARE(Count(image, 220, 320, 1, 27).Dark, 0);
    // A single black border all round.
    QCOMPARE(Count(image, 0, 321, 0, 1).Light, 0);
    QCOMPARE(Count(image, 0, 321, 27, 28).Light, 0);
    QCOMPARE(Count(image, 320, 321, 0, 28).Light, 0);
  }

  void Value_Is_Clamped_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shown");
    QTest::newRow("below 0") << -7 << 0;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("100") << 100 << 100;
    QTest::newRow("above 100") << 250 << 100;
  }

  void Value_Is_Clamped() {
    QFETCH(int, value);
    QFETCH(int, shown);
    TGauge gauge;
    gauge.Set_Progress(value);
    QCOMPARE(gauge.Progress(), shown);
    // Drawn as the clamped value: the bar fills nothing or everything, ends included.
    const QImage image = Draw(value);
    const TPixel_Count left_end = Count(image, 1, 20, 1, 27);
    const TPixel_Count right_end = Count(image, 300, 320, 1, 27);
    if (shown == 0) {
      QCOMPARE(left_end.Dark + right_end.Dark, 0);
    } else {
      QCOMPARE(left_end.Light + right_end.Light, 0);
    }
  }
};

ZENTROVA_GUI_TEST_MAIN(TTest_Gauge)
#include "tst_gauge.moc"
